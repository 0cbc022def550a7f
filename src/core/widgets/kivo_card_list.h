#pragma once

#include "core/widgets/kivo_haptics.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QList>
#include <QListView>
#include <QMargins>
#include <QRectF>
#include <QSet>
#include <QStyledItemDelegate>

// The pieces of a long list of tappable cards inside a page's scrolling column: a model whose
// rows are values with a key (a change tells the view about the rows it touched only), a
// delegate that paints each row as a card, and the view that stacks them at their full height.

// A list model whose rows are values, each known by a key. replaceRows() turns the list it
// has into the one given by removing, moving and inserting rows and telling the views which
// rows changed, so the rows that stay keep their indexes.
class KivoRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The texts a row shows, in reading order (Qt::DisplayRole is the first of them).
    static constexpr int ShownTextsRole = Qt::UserRole + 100;
    // The key of the row.
    static constexpr int KeyRole = Qt::UserRole + 101;

    using QAbstractListModel::QAbstractListModel;

protected:
    template <class Row, class Key> void replaceRows(QList<Row> &rows, const QList<Row> &next, Key key);
};

template <class Row, class Key> void KivoRowsModel::replaceRows(QList<Row> &rows, const QList<Row> &next, Key key)
{
    if (rows.isEmpty() || next.isEmpty()) {
        if (rows.isEmpty() && next.isEmpty())
            return;
        beginResetModel();
        rows = next;
        endResetModel();
        return;
    }
    QSet<QString> wanted;
    for (const Row &row : next)
        wanted.insert(key(row));
    // The rows that go, a run at a time from the bottom.
    for (qsizetype i = rows.size() - 1; i >= 0;) {
        if (wanted.contains(key(rows[i]))) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i > 0 && !wanted.contains(key(rows[i - 1])))
            --i;
        beginRemoveRows({}, int(i), int(last));
        rows.remove(i, last - i + 1);
        endRemoveRows();
        --i;
    }
    QSet<QString> kept;
    for (const Row &row : rows)
        kept.insert(key(row));
    for (qsizetype i = 0; i < next.size();) {
        const QString k = key(next[i]);
        if (!kept.contains(k)) {
            // A run of new rows goes in at once.
            qsizetype end = i + 1;
            while (end < next.size() && !kept.contains(key(next[end])))
                ++end;
            beginInsertRows({}, int(i), int(end - 1));
            for (qsizetype j = i; j < end; ++j)
                rows.insert(j, next[j]);
            endInsertRows();
            i = end;
            continue;
        }
        if (key(rows[i]) != k) {
            qsizetype from = i + 1;
            while (key(rows[from]) != k)
                ++from;
            beginMoveRows({}, int(from), int(from), {}, int(i));
            rows.move(from, i);
            endMoveRows();
        }
        if (!(rows[i] == next[i])) {
            rows[i] = next[i];
            emit dataChanged(index(int(i)), index(int(i)));
        }
        ++i;
    }
}

// A list model of rows of one type, each known by its `id`: the rows, the row of an id, and
// setRows() that changes only the rows that differ from the shown ones.
template <class Row> class KivoRowsModelOf : public KivoRowsModel {
public:
    using KivoRowsModel::KivoRowsModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    // The rows to show, in order: only the rows that differ from the shown ones change.
    void setRows(const QList<Row> &rows)
    {
        replaceRows(m_rows, rows, [](const Row &row) { return row.id; });
    }
    const QList<Row> &rows() const { return m_rows; }
    const Row &rowAt(int row) const { return m_rows[row]; }
    // The row with this id; -1 when it is not shown.
    int rowOf(const QString &id) const
    {
        for (int row = 0; row < m_rows.size(); ++row)
            if (m_rows[row].id == id)
                return row;
        return -1;
    }

    // A row's text (its display role), its id (KeyRole) and the texts it shows (ShownTextsRole).
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const Row &row = m_rows[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return displayText(row);
        case KeyRole:
            return row.id;
        case ShownTextsRole:
            return shownTexts(row);
        default:
            return {};
        }
    }

protected:
    // What a row is called (its display role).
    virtual QString displayText(const Row &row) const = 0;
    // The texts a row shows, in reading order.
    virtual QStringList shownTexts(const Row &row) const = 0;

    QList<Row> m_rows;
};

class KivoCardList;

// Paints a row as a card: the surface with a hairline border, its padding inside, its bottom
// margin under it and `spacing` more between two cards. A pressed card shrinks a little; the
// current card carries a ring while the list has the keyboard focus. Subclasses paint what
// goes inside.
class KivoCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Frame {
        QMargins padding{16, 16, 16, 16};
        int bottomMargin = 12;
        int spacing = 0;
        double radius = 14;
        double border = 0.5;
    };
    // The frame of a list item: padding 16, 12 under the card, corners of 14.
    static Frame listItem(int spacing) { return {{16, 16, 16, 16}, 12, spacing, 14, 0.5}; }

    explicit KivoCardDelegate(Frame frame, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card in a row's slot, and the room inside it.
    QRect cardRect(const QRect &slot, const QModelIndex &index) const;
    QRect contentRect(const QRect &card) const { return card.marginsRemoved(m_frame.padding); }

    // A column of lines laid over `height` as a box layout of labels does: each line gets its
    // own height and an equal share of what is left over, `gap` apart. Gives each line's top
    // and height (as a rectangle without width).
    static QList<QRectF> spread(double top, double height, const QList<int> &heights, int gap);

protected:
    virtual int contentHeight(const QModelIndex &index) const = 0;
    virtual void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const = 0;
    // The theme's text colour for the list painting.
    static QColor textColour(const QStyleOptionViewItem &option);
    // The room under a row's card: its bottom margin, and the spacing unless it is the last.
    virtual int gapAfter(const QModelIndex &index) const;
    const Frame &frame() const { return m_frame; }

private:
    Frame m_frame;
};

// The cards one under the other, as tall as all of them (the page scrolls, not the list). A
// click on a card, or Enter or Space on the current one, activates it with a haptic (light
// unless told otherwise). A list of cards that only inform is made untappable: no press, no
// hand cursor, no activation and no keyboard focus.
class KivoCardList : public QListView {
    Q_OBJECT
public:
    explicit KivoCardList(QWidget *parent = nullptr);

    void setActivationHaptic(KivoHapticKind kind) { m_haptic = kind; }
    void setTappable(bool tappable);
    bool isTappable() const { return m_tappable; }
    void setModel(QAbstractItemModel *model) override;
    int pressedRow() const { return m_pressedRow; }
    // In viewport coordinates: where a row's card is.
    QRect cardRect(int row) const;

signals:
    void rowActivated(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool viewportEvent(QEvent *event) override;

private:
    void fitHeight();
    void setPressed(int row);
    int cardAt(const QPoint &at) const;

    void activate(int row);

    int m_pressedRow = -1;
    bool m_tappable = true;
    KivoHapticKind m_haptic = KivoHapticKind::lightImpact;
};
