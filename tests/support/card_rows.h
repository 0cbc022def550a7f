#pragma once

#include "core/widgets/kivo_card_list.h"

#include <QStringList>
#include <QTest>

// Reading and pressing the rows of a KivoCardList as a user would.

// How many rows the list has (-1 while there is no list).
inline int cardRowCount(const KivoCardList *list)
{
    return list && list->model() ? list->model()->rowCount() : -1;
}

// The texts each row shows, row by row, as the model gives them to the delegate.
inline QList<QStringList> cardRowTexts(const KivoCardList *list)
{
    QList<QStringList> rows;
    if (!list || !list->model())
        return rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        rows << list->model()->index(row, 0).data(KivoRowsModel::ShownTextsRole).toStringList();
    return rows;
}

// The first text of each row (its title).
inline QStringList cardRowTitles(const KivoCardList *list)
{
    QStringList titles;
    if (!list || !list->model())
        return titles;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        titles << list->model()->index(row, 0).data(Qt::DisplayRole).toString();
    return titles;
}

// A click in the middle of a row's card.
inline void clickCardRow(KivoCardList *list, int row)
{
    QVERIFY(list);
    QVERIFY(list->model() && row < list->model()->rowCount());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->cardRect(row).center());
}
