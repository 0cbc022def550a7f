#pragma once

#include "core/theme/app_text_styles.h"

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class AppLocalizations;
struct AuthAuthenticated;
class LocaleCubit;
class QLabel;
class QVBoxLayout;
class StoreBloc;

// Small pieces the screens of the way in share.
namespace AuthEntryUi {

// The texts in force: the language of `locale` when given (so a screen follows the
// choice the moment it is made), else the localisation above `context`.
const AppLocalizations &localizations(const LocaleCubit *locale, const QObject *context);

// A label drawn in a text style (its colour resolved against the theme of `label`).
void applyStyle(QLabel *label, const KivoTextStyle &style);
QLabel *makeLabel(const KivoTextStyle &style, QWidget *parent, Qt::Alignment alignment = Qt::AlignLeft,
                  bool wrap = true);

// What a sign-in screen does with AuthAuthenticated: the store maps become StoreModels and
// go to `stores` (LoadStores), then `home` replaces the whole route stack.
void landSignedIn(const AuthAuthenticated &state, StoreBloc *stores, QWidget *context, const QString &home);

} // namespace AuthEntryUi

// The page of the salesperson sign-in screens and the store picker: the theme's page colour
// and one content column, at most 480 wide and centred on windows at least 900 wide (24 at
// the sides otherwise), with `topPadding` above it. Subclasses build their column, then call
// finishPage(column), which sets their texts; retranslate() runs again on a language change.
class AuthEntryPage : public QWidget {
    Q_OBJECT
public:
    explicit AuthEntryPage(int topPadding, QWidget *parent = nullptr);

protected:
    void finishPage(QVBoxLayout *column);
    virtual void retranslate() = 0;
    // Keeps the column centred for the window's width; runs on show and on resize.
    virtual void relayout();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int m_topPadding;
    QVBoxLayout *m_pageColumn = nullptr;
};

// A message under a field or under PIN dots: a tinted box with the text on the left, or a
// plain centred line. It fades in over 200 ms and shakes once (280 ms) each time a message
// appears or changes; without a message it is hidden and takes no room.
class AuthMessageView : public QWidget {
    Q_OBJECT
public:
    enum class Look { box, line };

    explicit AuthMessageView(Look look, QWidget *parent = nullptr);

    void setMessage(const std::optional<QString> &message);
    std::optional<QString> message() const { return m_message; }
    void setColor(const QColor &color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF textRect(const QRectF &area) const;
    KivoTextStyle style() const;

    Look m_look;
    std::optional<QString> m_message;
    QColor m_color;
    QVariantAnimation m_fade;
    QVariantAnimation m_shake;
};
