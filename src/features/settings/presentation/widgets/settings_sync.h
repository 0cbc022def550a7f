#pragma once

#include "core/sync/sync_status_cubit.h"
#include "core/widgets/kivo_sheet_content.h"
#include "features/settings/presentation/widgets/settings_rows.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

// Who reads the sync texts: the owner reviews refused changes in Rejected items; a salesperson
// is told that the store owner can.
enum class SyncReader { owner, salesperson };

// The row of the sync section: how many uploads wait or failed, or "All synced"; never "All
// synced" while the server refused changes: how many, and who can act on them.
SettingsRow *makeSyncStatusRow(const SyncStatusState &state, bool french, std::function<void()> onTap,
                               SyncReader reader = SyncReader::owner);

// The warning at the top of the owner's list while 5 or more records wait (red with failures,
// amber otherwise). Not tappable.
class UnsyncedDataBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kThreshold = 5;
    UnsyncedDataBanner(qint64 count, bool failures, QWidget *parent = nullptr);
    // The banner for the state, or nullptr when fewer than kThreshold records wait.
    static UnsyncedDataBanner *forState(const SyncStatusState &state);
    QString title() const;
    bool hasFailures() const { return m_failures; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    qint64 m_count;
    bool m_failures;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
};

// The sheet opened from the sync row: the queue's first rows and two rescue actions.
class SyncDetailsSheet : public KivoSheetContent {
    Q_OBJECT
public:
    struct Actions {
        std::function<QList<QVariantMap>()> readQueue; // may throw
        std::function<QCoro::Task<int>()> retryAll;
        std::function<QCoro::Task<int>()> copyToServer;
    };
    SyncDetailsSheet(QWidget *openedFrom, const SyncStatusState &state, Actions actions,
                     SyncReader reader = SyncReader::owner);

    QString title() const;
    QString line() const;
    // The rows listed: first line and second line of each (and the third when shown).
    QStringList rowTexts() const;
    QPushButton *syncNowButton() const { return m_syncNow; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *closeButton() const { return m_close; }

    // One queue row's three lines (the third may be empty).
    static QStringList describeRow(const QVariantMap &row, bool french);

private:
    QCoro::Task<> runRetry();
    QCoro::Task<> runCopy();

    Actions m_actions;
    QLabel *m_title = nullptr;
    QLabel *m_line = nullptr;
    QStringList m_rowTexts;
    QPushButton *m_syncNow = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_close = nullptr;
};

// "Log Out" asked once more; `logOut` runs after the sheet closes with "Log Out".
class LogOutSheet : public KivoSheetContent {
    Q_OBJECT
public:
    // `waiting`: the changes of this device still waiting for upload (said when above 0).
    LogOutSheet(QWidget *openedFrom, std::function<void()> logOut, qint64 waiting = 0);
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *logOutButton() const { return m_logOut; }
    // The line about the waiting changes; null when nothing waits.
    QLabel *waitingNotice() const { return m_waiting; }

private:
    QPushButton *m_cancel = nullptr;
    QPushButton *m_logOut = nullptr;
    QLabel *m_waiting = nullptr;
};
