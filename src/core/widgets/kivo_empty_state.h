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
    static constexpr int entranceMs = 280;

    KivoEmptyState(const QIcon &icon, const QString &title, const QString &subtitle = {},
                   const QString &actionLabel = {}, std::function<void()> onAction = {}, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }
    KivoButton *actionButton() const { return _button; }
    QWidget *iconTile() const { return _tile; }
    const QVariantAnimation *entrance() const { return &_entrance; }
    double entranceProgress() const { return _progress; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyEntrance();

    QWidget *_tile = nullptr;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    KivoButton *_button = nullptr;
    QVariantAnimation _entrance;
    double _progress = 0;
    bool _played = false;
};
