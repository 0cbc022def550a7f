#pragma once

#include "core/widgets/kivo_tint.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <utility>

class CategoryTexts;
class KivoSwitch;
class QLabel;
class QPushButton;

// The cards of the category editor; each shows the state it is given and says what was chosen.

// The category as it will look: its icon in its colour, its name (the placeholder while none is
// typed), its description and the chips of what it does.
class CategoryPreviewCard : public KivoTint {
    Q_OBJECT
public:
    struct State {
        QString name;        // trimmed
        QString description; // trimmed
        QString iconKey;
        quint32 colourValue = 0;
        QStringList chips;
    };
    explicit CategoryPreviewCard(QWidget *parent = nullptr);
    void setState(const State &state, const CategoryTexts &s);
    QString name() const;
    QStringList chips() const { return m_previewChips; }

private:
    KivoTint *m_previewIcon = nullptr;
    QLabel *m_previewName = nullptr;
    QLabel *m_previewTagline = nullptr;
    QWidget *m_previewChipRow = nullptr;
    QStringList m_previewChips;
};

// The icon tiles and the colour swatches, the chosen ones marked.
class CategoryLookPicker : public QWidget {
    Q_OBJECT
public:
    CategoryLookPicker(const QStringList &iconKeys, const QList<quint32> &colourValues, QWidget *parent = nullptr);
    void setState(const QString &iconKey, quint32 colourValue);
    QPushButton *iconTile(const QString &key) const;
    QPushButton *colorSwatch(quint32 colour) const;

signals:
    void iconChosen(const QString &key);
    void colourChosen(quint32 colour);

private:
    QList<std::pair<QString, QPushButton *>> m_iconTiles;
    QList<std::pair<quint32, QPushButton *>> m_swatches;
};

// The default warranty: its value and one chip per choice of months.
class CategoryWarrantyStepper : public QFrame {
    Q_OBJECT
public:
    CategoryWarrantyStepper(const QList<int> &choices, const CategoryTexts &s, QWidget *parent = nullptr);
    // `border`: the CSS colour of the chips not chosen.
    void setState(int months, const QColor &colour, const QString &border, const CategoryTexts &s);
    QPushButton *chip(int months) const;
    QString valueText() const;

signals:
    void chosen(int months);

private:
    QLabel *m_warrantyValue = nullptr;
    QList<std::pair<int, QPushButton *>> m_warrantyChips;
};

// A setting turned on or off by its switch or by a click anywhere on the card.
class CategorySwitchCard : public QFrame {
    Q_OBJECT
public:
    CategorySwitchCard(const QString &name, const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    void setOn(bool on);
    KivoSwitch *switchButton() const { return m_switch; }

signals:
    void flipped(bool on);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    KivoSwitch *m_switch = nullptr;
};
