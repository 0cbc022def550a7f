#pragma once

#include <QLabel>

// A one-line label that cuts its text with "…" where it does not fit, never in the middle
// of a glyph, and carries the full text as its tooltip. It asks for the width of the full
// text but accepts any width.
class KivoElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit KivoElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // Whether the text shown is cut.
    bool isElided() const { return text() != m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString m_full;
};
