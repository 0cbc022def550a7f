#pragma once

#include <QChar>
#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;

// A round badge with a glyph, drawn so no icon font is needed.
class GlyphBadge : public QWidget {
public:
    GlyphBadge(QChar glyph, QColor colour, int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QChar m_glyph;
    QColor m_colour;
};

// Shown in place of a screen whose construction failed.
class FriendlyError : public QWidget {
    Q_OBJECT
public:
    explicit FriendlyError(QWidget *parent = nullptr);
    QString text() const;

private:
    QLabel *m_text = nullptr;
};

// Builds a screen; when the builder throws, logs it and returns a FriendlyError instead.
QWidget *buildOrFriendlyError(const std::function<QWidget *()> &builder, QWidget *parent = nullptr);
