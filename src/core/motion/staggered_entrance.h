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

    QString id() const { return m_id; }
    int itemCount() const { return m_itemCount; }
    void setChild(QWidget *child);
    // Five per-item delays plus one item run: the sixth item ends with the group.
    int totalDurationMs() const { return perItemDelayMs * 5 + childDurationMs; }
    double value() const { return m_value; }
    bool skip() const { return m_skip; }
    const QVariantAnimation *controller() const { return &m_controller; }

    // The ids of the groups whose entrance has run in this process (never cleared).
    static bool hasPlayed(const QString &id);

signals:
    void progressChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_id;
    int m_itemCount;
    QVariantAnimation m_controller;
    double m_value = 0;
    bool m_skip = false;
    bool m_started = false;
};

// One item of a stagger group: fades in and rises 12 pixels in its slot of the group's run.
// Outside any group, or when the group skips, it shows its child as it is.
class StaggeredEntrance : public QWidget {
    Q_OBJECT
public:
    StaggeredEntrance(int index, QWidget *child = nullptr, QWidget *parent = nullptr);

    int index() const { return m_index; }
    void setChild(QWidget *child);
    // Progress of this item, 0..1 (1 when shown as it is).
    double progress() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void attach();
    void refresh();

    int m_index;
    QPointer<StaggerGroup> m_group;
};
