#pragma once

#include <QObject>

class QAbstractScrollArea;

// The application's scroll behaviour: content can be dragged with touch, mouse, trackpad
// or pen, and every scrollable bounces at its ends, even when its content fits. Installed
// once on the application; text editors keep their own drag (text selection).
class KivoScrollBehavior : public QObject {
    Q_OBJECT
public:
    static void install();
    static void apply(QAbstractScrollArea *area);
    static bool isApplied(const QAbstractScrollArea *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
