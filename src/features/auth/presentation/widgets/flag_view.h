#pragma once

#include <QWidget>

// A country flag given as its emoji (two regional-indicator letters). Drawn with a colour
// emoji font when one is installed; otherwise as a small rounded badge with the country's
// two letters, so the choice stays readable on desktops without emoji.
class FlagView : public QWidget {
    Q_OBJECT
public:
    FlagView(const QString &flag, int fontSize, QWidget *parent = nullptr);
    void setFlag(const QString &flag);
    QString flag() const { return m_flag; }
    // The two letters of the flag ("CM"), or an empty text when it is not a flag.
    static QString isoLetters(const QString &flag);
    // Whether an emoji font is installed.
    static bool emojiFontAvailable();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_flag;
    int m_size;
};
