#pragma once

#include "core/theme/app_text_styles.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QValidator;

enum class KivoKeyboardType { text, multiline, number, phone, email, datetime };
enum class KivoTextCapitalization { none, words, sentences, characters };

struct KivoTextFieldOptions {
    QString label;
    QString hint;
    std::optional<KivoKeyboardType> keyboardType;
    KivoTextCapitalization capitalization = KivoTextCapitalization::none;
    std::optional<KivoTextStyle> style;
    int maxLines = 1;
    bool autofocus = false;
    bool obscure = false;
};

// A text input with a floating label, a hint, an optional icon button at the end and the
// theme's frame: radius 14, 1-wide border, 1.5-wide accent border while focused and the
// error border with a message below while an error text is set. More than one line gives
// a multi-line editor.
class KivoTextField : public QWidget {
    Q_OBJECT
public:
    using Options = KivoTextFieldOptions;

    explicit KivoTextField(const Options &options = {}, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void setOnChanged(std::function<void(const QString &)> cb) { m_onChanged = std::move(cb); }
    void setSuffixIcon(const QIcon &icon, std::function<void()> onPressed, const QString &tooltip = {});
    // Input filters of single-line fields (money, dates); the field does not own it.
    void setValidator(const QValidator *validator);
    void setErrorText(const QString &error);
    QString errorText() const { return m_error; }
    bool hasError() const { return !m_error.isEmpty(); }

    QString label() const { return m_options.label; }
    QString hint() const { return m_options.hint; }
    // Texts can change after construction (a language switch on an open form).
    void setLabel(const QString &label);
    void setHint(const QString &hint);
    int maxLines() const { return m_options.maxLines; }
    KivoKeyboardType keyboardType() const;
    bool isMultiline() const { return m_options.maxLines > 1; }
    // The style the text is drawn in (the caller's, else body text in the theme's colour).
    KivoTextStyle effectiveStyle() const;
    bool isLabelFloating() const;
    bool editorHasFocus() const;
    // The border currently drawn (colour and width).
    QColor borderColor() const;
    double borderWidth() const;
    QWidget *editor() const;
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *plainTextEdit() const { return m_plain; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString &text);
    void submitted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void restyle();
    void layoutEditor();
    void handleEdit();
    double boxTop() const;
    double boxHeight() const;
    double padH() const;
    double padV() const;

    Options m_options;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    QToolButton *m_suffix = nullptr;
    std::function<void()> m_onSuffix;
    std::function<void(const QString &)> m_onChanged;
    QString m_error;
    bool m_autofocusDone = false;
};
