#pragma once

#include <QLayout>
#include <QList>

// Children laid out left to right at their size hints, wrapping over as many rows as the
// width needs (chips, tags). Once laid out at a width it asks for the height of its rows at
// that width, also from layouts that do not ask for a height for a width.
class KivoFlowLayout : public QLayout {
public:
    explicit KivoFlowLayout(QWidget *parent, int spacing = 8);
    ~KivoFlowLayout() override;

    void addItem(QLayoutItem *item) override { m_items << item; }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    // Heights come from the width last laid out (see setGeometry), not from a height-for-width
    // pass, which scroll areas and nested boxes do not follow everywhere.
    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int arrange(const QRect &rect, bool measureOnly) const;
    QList<QLayoutItem *> m_items;
    int m_gap;
    int m_lastWidth = -1;
};
