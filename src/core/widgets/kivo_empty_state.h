#pragma once

#include <QIcon>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QLabel;
class KivoButton;

// Empty lists, screens the user may not open and load failures with a retry action: an
// accent icon tile, a title, an optional subtitle and an optional button (shown only
// when both its label and its callback are given).
class KivoEmptyState : public QWidget {
    Q_OBJECT
public:
    // The action button's width range: its label's width within these bounds.
    static constexpr int kActionMinWidth = 200;
    static constexpr int kActionMaxWidth = 360;
    static constexpr int entranceMs = 280;

    KivoEmptyState(const QIcon &icon, const QString &title, const QString &subtitle = {},
                   const QString &actionLabel = {}, std::function<void()> onAction = {}, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    KivoButton *actionButton() const { return m_button; }
    QWidget *iconTile() const { return m_tile; }
    const QVariantAnimation *entrance() const { return &m_entrance; }
    double entranceProgress() const { return m_progress; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyEntrance();

    QWidget *m_tile = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    KivoButton *m_button = nullptr;
    QVariantAnimation m_entrance;
    double m_progress = 0;
    bool m_played = false;
};
