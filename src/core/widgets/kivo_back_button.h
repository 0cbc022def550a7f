#pragma once

#include "core/widgets/kivo_pressable.h"

#include <functional>
#include <optional>

// The leading control of a pushed screen: a 40 × 40 tile (radius 12, the secondary fill)
// with a back arrow. Shown only when the router can go back; otherwise it is hidden and
// takes no space.
class KivoBackButton : public KivoPressable {
    Q_OBJECT
public:
    explicit KivoBackButton(std::function<void()> onPressed = {}, QWidget *parent = nullptr);

    void setOnPressed(std::function<void()> cb) { setOnTap(std::move(cb)); }

    // The router answers whether the screen holding `button` can go back. Without a
    // provider the button is shown.
    using CanGoBack = std::function<bool(const QWidget *button)>;
    static void setCanGoBackProvider(CanGoBack provider);
    // A fixed answer for this button (nullopt: ask the provider).
    void setCanGoBack(std::optional<bool> can);
    bool canGoBack() const;
    // Asks again (after the route stack changed).
    void refreshVisibility();

    QColor arrowColor() const;
    QColor tileColor() const;
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void handleTap() override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The tool tip and accessible name, in the button's language.
    void retranslate();

    std::optional<bool> m_canGoBack;
    bool m_hiddenByRule = false;
};

// The sync state of a row: "synced" a green cloud with a tick, "pending" an amber cloud
// with an upward arrow, "failed" a red struck-through cloud, anything else (compared
// exactly) a grey outlined cloud. 20 × 20.
class SyncIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Glyph { synced, pending, failed, unknown };

    explicit SyncIndicator(const QString &status = {}, QWidget *parent = nullptr);
    void setStatus(const QString &status);
    QString status() const { return m_status; }
    Glyph glyph() const;
    QColor color() const;
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void retranslate();

    QString m_status;
};
