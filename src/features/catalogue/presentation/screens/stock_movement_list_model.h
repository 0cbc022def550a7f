#pragma once

#include "core/widgets/kivo_card_list.h"

#include <QRgb>
#include <QString>

// What one stock movement card shows: its sign (the reason's icon at the top, or a round
// tinted badge in the middle), the title over the time (when there is one) over a note that
// wraps (when there is one), and the change at the right in its colour.
struct StockMovementRowLook {
    QString id;
    QString icon;
    QRgb iconColour = 0;
    bool badge = false; // a round badge tinted with the icon's colour, instead of the bare icon
    QString title;
    QString time; // not shown when empty
    QString note; // not shown when empty
    QString change;
    QRgb changeColour = 0;
    int changePixels = 0; // the change's size; 0: the list's own

    bool operator==(const StockMovementRowLook &) const = default;
};

// The rows of a product's stock history, newest first.
class StockMovementListModel : public KivoRowsModelOf<StockMovementRowLook> {
    Q_OBJECT
public:
    using KivoRowsModelOf::KivoRowsModelOf;

    QString displayText(const StockMovementRowLook &look) const override;
    QStringList shownTexts(const StockMovementRowLook &look) const override;
};

// Paints a movement inside its card. The note wraps, so a card's height follows the width of
// `view`.
class StockMovementRowDelegate : public KivoCardDelegate {
    Q_OBJECT
public:
    StockMovementRowDelegate(const StockMovementListModel *model, KivoCardList *view);

protected:
    int contentHeight(const QModelIndex &index) const override;
    void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const override;

private:
    struct Fonts {
        QFont title;
        QFont time;
        QFont note;
        QFont change;
    };
    Fonts fontsOf(const StockMovementRowLook &look) const;
    // The heights of the title, the time and the note in a text column `width` wide.
    QList<int> lineHeights(const StockMovementRowLook &look, const Fonts &fonts, int width) const;
    // The width the texts have in a card of the view.
    int textWidth(const StockMovementRowLook &look, const Fonts &fonts) const;

    const StockMovementListModel *m_model;
    const KivoCardList *m_view;
};
