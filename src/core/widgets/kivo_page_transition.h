#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The shared-axis depth transition of pushed pages: the page coming in grows from 92%
// while it fades in; the page it covers grows to 106% and dims to 70%.
struct SharedAxisZ {
    // `animation`: the page's own (0..1 while it comes in).
    static double incomingScale(double animation);
    static double incomingOpacity(double animation);
    // `secondary`: 0..1 while another page covers it.
    static double outgoingScale(double secondary);
    static double outgoingOpacity(double secondary);
};

// Runs one page change between two sibling pages laid over each other. A push plays
// 320 ms, a pop 240 ms; with the motion scale at 0 it completes at once. `done` runs when
// it has finished (the caller then hides or deletes the page that left).
class KivoPageTransition : public QObject {
    Q_OBJECT
public:
    static constexpr int pushMs = 320;
    static constexpr int popMs = 240;

    enum class Kind { push, pop };

    // Returns the running transition, or nullptr when it completed at once.
    static KivoPageTransition *run(Kind kind, QWidget *covered, QWidget *top, std::function<void()> done = {});

    const QVariantAnimation *animation() const { return &m_anim; }
    Kind kind() const { return m_kind; }
    // Jumps to the end (a new page change started).
    void finishNow();

private:
    KivoPageTransition(Kind kind, QWidget *covered, QWidget *top, std::function<void()> done);
    void apply(double value);
    void finish();

    Kind m_kind;
    QPointer<QWidget> m_covered, m_top;
    std::function<void()> m_done;
    QVariantAnimation m_anim;
    bool m_finished = false;
};
