#pragma once

#include <QWidget>

// A country flag given as its emoji (two regional-indicator letters), drawn as a small rounded
// badge with the country's two letters in the application's own face: no system emoji font is
// relied on, so the picker never shows a missing-glyph box.
class FlagView : public QWidget {
    Q_OBJECT
public:
    FlagView(const QString &flag, int fontSize, QWidget *parent = nullptr);
    void setFlag(const QString &flag);
    QString flag() const { return m_flag; }
    // The two letters of the flag ("CM"), or an empty text when it is not a flag.
    static QString isoLetters(const QString &flag);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_flag;
    int m_size;
};
