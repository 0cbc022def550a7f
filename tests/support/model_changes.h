#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QSignalSpy>

// What a list model told its views while a test changed the data behind it: resets, layout
// changes, and the rows inserted, removed and changed, one entry per row each signal covered.
// A list that updates only what changed tells no reset and no layout change.
class ModelChanges {
public:
    explicit ModelChanges(QAbstractItemModel *model)
        : m_reset(model, &QAbstractItemModel::modelReset), m_layout(model, &QAbstractItemModel::layoutChanged),
          m_inserted(model, &QAbstractItemModel::rowsInserted), m_removed(model, &QAbstractItemModel::rowsRemoved),
          m_changed(model, &QAbstractItemModel::dataChanged)
    {
    }

    int resets() const { return int(m_reset.size()); }
    int layoutChanges() const { return int(m_layout.size()); }
    // How many times rows were inserted, removed or changed (signals, not rows).
    int insertions() const { return int(m_inserted.size()); }
    int removals() const { return int(m_removed.size()); }
    int dataChanges() const { return int(m_changed.size()); }

    // The rows each insertion or removal covered, in the order told.
    QList<int> insertedRows() const { return spanned(m_inserted); }
    QList<int> removedRows() const { return spanned(m_removed); }
    // The rows each data change covered, in the order told (a row told twice is listed twice).
    QList<int> changedRows() const
    {
        QList<int> rows;
        for (const QList<QVariant> &signal : m_changed)
            for (int row = signal.at(0).toModelIndex().row(); row <= signal.at(1).toModelIndex().row(); ++row)
                rows << row;
        return rows;
    }

    void clear()
    {
        m_reset.clear();
        m_layout.clear();
        m_inserted.clear();
        m_removed.clear();
        m_changed.clear();
    }

private:
    static QList<int> spanned(const QSignalSpy &spy)
    {
        QList<int> rows;
        for (const QList<QVariant> &signal : spy)
            for (int row = signal.at(1).toInt(); row <= signal.at(2).toInt(); ++row)
                rows << row;
        return rows;
    }

    QSignalSpy m_reset;
    QSignalSpy m_layout;
    QSignalSpy m_inserted;
    QSignalSpy m_removed;
    QSignalSpy m_changed;
};
