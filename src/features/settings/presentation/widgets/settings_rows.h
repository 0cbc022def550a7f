#pragma once

#include "core/widgets/kivo_pressable.h"

#include <QColor>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <optional>

class KivoFilterChip;
class KivoSwitch;
class QLabel;

// The pieces the settings lists are made of, in one look for both lists.

// A section title in capitals, in the grey label style.
QLabel *settingsSectionHeader(const QString &title);

// The initials of a shown name: the first letter of its first two words, in capitals;
// `fallback` when that leaves nothing.
QString settingsInitials(const QString &name, const QString &fallback);
// A 22-wide square with the named icon in `color`.
QLabel *settingsIconLabel(const QString &name, const QColor &color);
// A sheet's title in the sheet title look, wrapping.
QLabel *settingsSheetTitle(QWidget *parent, const QString &text);

// A tappable row: icon, title, optional subtitle, a chevron at the end. The accent colours the
// icon and the title (grey icon without one); the subtitle is grey unless given a colour.
class SettingsRow : public KivoPressable {
    Q_OBJECT
public:
    struct Look {
        QString icon;
        QString title;
        QString subtitle;
        std::optional<QColor> accent;
        std::optional<QColor> subtitleColor;
    };
    SettingsRow(const Look &look, std::function<void()> onTap, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QColor subtitleColor() const { return m_subtitleColor; }
    QLabel *titleLabel() const { return m_title; }

protected:
    void handleTap() override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QColor m_subtitleColor;
};

// A row with a switch at the end (the accent colour while on).
class SettingsSwitchRow : public QWidget {
    Q_OBJECT
public:
    SettingsSwitchRow(const QString &icon, const QString &title, const QString &subtitle, bool value,
                      std::function<void(bool)> onChanged, QWidget *parent = nullptr);
    KivoSwitch *toggle() const { return m_switch; }
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KivoSwitch *m_switch = nullptr;
    QLabel *m_title = nullptr;
};

// Icon and title on one line, and under them a choice of segments aligned to the end.
class SettingsChoice : public QWidget {
    Q_OBJECT
public:
    SettingsChoice(const QString &icon, const QString &title, const QStringList &segments, int selected,
                   std::function<void(int)> onSelect, QWidget *parent = nullptr);
    QList<KivoFilterChip *> segments() const { return m_segments; }
    int selected() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<KivoFilterChip *> m_segments;
};

// Paints the rounded card behind a settings element (the card surface and a hairline border).
void paintSettingsCard(QWidget *widget, std::optional<QColor> fill = std::nullopt,
                       std::optional<QColor> border = std::nullopt);
