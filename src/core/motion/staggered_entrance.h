#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

// Brings a screen's sections in one after another, once per process for each group id.
class StaggerGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr int perItemDelayMs = 35;
    static constexpr int childDurationMs = 220;

    StaggerGroup(const QString &id, int itemCount, QWidget *child = nullptr, QWidget *parent = nullptr);

    QString id() const { return _id; }
    int itemCount() const { return _itemCount; }
    void setChild(QWidget *child);
    // Five per-item delays plus one item run: the sixth item ends with the group.
    int totalDurationMs() const { return perItemDelayMs * 5 + childDurationMs; }
    double value() const { return _value; }
    bool skip() const { return _skip; }
    const QVariantAnimation *controller() const { return &_controller; }

    // The ids of the groups whose entrance has run in this process (never cleared).
    static bool hasPlayed(const QString &id);

signals:
    void progressChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString _id;
    int _itemCount;
    QVariantAnimation _controller;
    double _value = 0;
    bool _skip = false;
    bool _started = false;
};

// One item of a stagger group: fades in and rises 12 pixels in its slot of the group's run.
// Outside any group, or when the group skips, it shows its child as it is.
class StaggeredEntrance : public QWidget {
    Q_OBJECT
public:
    StaggeredEntrance(int index, QWidget *child = nullptr, QWidget *parent = nullptr);

    int index() const { return _index; }
    void setChild(QWidget *child);
    // Progress of this item, 0..1 (1 when shown as it is).
    double progress() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void attach();
    void refresh();

    int _index;
    QPointer<StaggerGroup> _group;
};
