#pragma once

// The store pull as a table: a row per collection of a store with its request (path, where
// the rows are in the reply, cursor, paging) and the function that merges what comes back
// into the local database. A run (InitialSyncService) starts the rows of the first stage
// together and waits for them all, then runs the rows of the second stage one after the
// other. Adding a collection is one row in pull_table.cpp and its function in the file of its
// group (store_pulls.h).
//
// Every pull catches its own failure: it logs one line ("[InitialSync] <name> failed: <error>")
// and leaves its cursor where it was.

#include "core/network/api_path.h"
#include "core/network/http_client.h"
#include "core/sync/pull/delta_sync.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <span>

class ApiClient;
class AppDatabase;

namespace SyncPull {

inline constexpr int kPageSize = 500;
inline constexpr int kMaxPages = 200;

// What the pulls of a store share: the REST client, the local database, the cursors and the
// clock.
struct PullContext {
    PullContext(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db);

    std::shared_ptr<ApiClient> api;
    std::shared_ptr<AppDatabase> db;
    DeltaSync delta;
    // The clock of pulled rows' default times and of the run's throttle; empty: the system
    // clock.
    std::function<QDateTime()> clock;
    // Who pulls: the signed-in member and their role, as one text (the cursors are theirs:
    // DeltaSync::claim); empty: no one named.
    std::function<QString()> puller;
    // The index by which the products pull finds rows by remote id has been made.
    bool productsIndexed = false;
    // The most rows the products pull writes in one transaction. Each write takes about a frame
    // on the user-interface thread (FrameSlices), the window drawing between two of them; this
    // only bounds it further (tests make it small).
    qsizetype productRowsPerWrite = 25000;
    // The rows the products pull writes between two commits (its writes share commits:
    // LongPullSettings). The pages they touch fit in the pull's page cache (LargeWriteCache);
    // tests make it small.
    qsizetype productRowsPerCommit = 10000;
    // The same for the other pulls that write in slices (writeInSlices).
    qsizetype rowsPerWrite = kPageSize;
    // Told of each write of writeInSlices: the pull's name and the rows it held (tests watch the
    // slices).
    std::function<void(QStringView pull, qsizetype rows)> onWrite;
    // How many pages of a paged pull are asked for before the one being handed over has been
    // handled. The server prepares them while this side writes: a large write (above) would
    // otherwise leave it idle. Pages beyond the next are asked for only within the "total" the
    // first reply gives.
    int pagesAhead = 50;

    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTime(); }
};

enum class PullStage {
    together, // started together at the start of a run; the run waits for all of them
    oneByOne, // after the first stage and the relinks, each finished before the next
};

enum class PullRequest {
    single,  // one GET
    limited, // one GET with "limit" 500
    paged,   // GETs of "page" 1, 2, … (at most 200) with "limit" 500; an empty page ends them
};

struct PullDescription;

// What a GET of the description brought back.
struct Pulled {
    QJsonValue body;         // the first reply: the one whose cursor the pull commits
    bool received = false;   // a reply arrived
    QList<QJsonArray> pages; // the rows of each page (of the one reply of a single GET)

    // Every row of every page, in order.
    QJsonArray rows() const;
};

// One page as Pull::fetch hands it to the pull while it arrives.
struct PulledPage {
    QJsonArray rows;
    // No request follows this page: writes made with it may carry the cursor of `first`.
    bool last = false;
    // The first reply, the one whose cursor the pull commits.
    QJsonValue first;
};

// The rows of a collection that pulls left out (a row that could not be read), by id. The
// cursor moves past them and the server would not send them again until they change, so they
// are kept with the collection's cursor and asked for again by the next pull (at most
// kMaxSkippedRows, the latest first).
struct PullSkips {
    QList<QString> remembered; // left out by earlier pulls, as the pull found them
    QList<QString> asked;      // of those, the ones this pull asked for again
    QList<QString> now;        // left out by this pull, in the order they were met
    QSet<QString> nowSet;
};

inline constexpr qsizetype kMaxSkippedRows = 100;
// The longest id asked for again (a row's id as the server gives it: 128 characters at most).
inline constexpr qsizetype kMaxAskedIdLength = 128;

// One pull of one store in a run.
struct Pull {
    const PullDescription &what;
    PullContext &ctx;
    QString storeId;
    // The store had no local sale at the start of the run.
    bool storeHadNoSales = false;
    // Whom the pull asks for (PullContext::puller): its cursor is stored only while the
    // store's cursors are still theirs.
    QString pulledFor;
    // The rows it leaves out (logSkippedRow) and asks for again.
    std::shared_ptr<PullSkips> skips;

    AppDatabase &db() const { return *ctx.db; }
    QDateTime now() const { return ctx.now(); }

    // The GETs of the description, each with the collection's stored cursor ("updatedSince").
    // Each reply is decoded away from the user-interface thread (readReply): a row that cannot
    // be held is logged with its id and why, and left out of its page; a reply that is not JSON
    // or holds no list under the description's name is an error (PullError), which changes
    // nothing. After the last reply, the rows earlier pulls left out are asked for again by id
    // ("ids", without the cursor) and come at the end of the last page; when that request
    // fails, they are asked for again next time.
    // The rows of each page go to `onPage` as the page arrives when it is given, else they
    // are kept in the result. While `onPage` handles a page that another follows, the GET of
    // the next page is already on its way (one request ahead); when `onPage` throws, that
    // request is waited for and dropped, and the error goes on.
    QCoro::Task<Pulled> fetch(std::function<QCoro::Task<>(const PulledPage &)> onPage = {}) const;
    // Stores or clears the collection's cursor after the rows of `body` were applied, and with
    // it the rows left out to ask for again: those this pull left out, and those left out before
    // that it did not ask for.
    DeltaOutcome commit(const QJsonValue &body) const;
};

struct PullDescription {
    // The name of the pull in its log lines: "products", "service jobs".
    QStringView name;
    PullStage stage;
    // The GET's path; "{}" stands for the store's id.
    QStringView path;
    PullRequest request;
    // Where the rows are in a reply (extractCollection); empty: the pull reads the reply itself.
    QStringView list;
    // The collection whose cursor is sent and kept; empty: none.
    QStringView cursor;
    // The store's id also goes as the query parameter "storeId".
    bool storeIdParameter;
    // Paged: whether another page follows a non-empty page of `size` rows (rows left out
    // included); empty: while the page is full.
    bool (*nextPage)(const Pull &pull, qsizetype size);
    // Fetches (Pull::fetch) and merges.
    QCoro::Task<> (*run)(Pull pull);
    // The log line's word for a failure of the pull.
    QStringView failure = u"failed";
};

// How many rows a pull writes in one transaction on the user-interface thread: about what fits
// in a frame, learnt from how long the last writes took, within [fewest, most]. A write costs
// its rows and a fixed part (the transaction's begin and commit) that does not shrink with them:
// below `fewest` rows that fixed part would dominate (a loaded machine slows the commit, the
// slices shrink to a few rows and the pull spends its time committing), so no slice is smaller.
class FrameSlices {
public:
    explicit FrameSlices(qsizetype most)
        : m_most(std::max<qsizetype>(most, 1)), m_fewest(std::min<qsizetype>(m_most, kFewestRows)),
          m_size(std::min<qsizetype>(m_most, 200))
    {
    }

    qsizetype next() const { return m_size; }
    // `rows` were written in `nanoseconds`.
    void took(qsizetype rows, qint64 nanoseconds);

    // The time one write may take.
    static constexpr qint64 kBudgetNanoseconds = 8'000'000;
    // The fewest rows of a slice (when there are that many to write).
    static constexpr qsizetype kFewestRows = 200;

private:
    qsizetype m_most;
    qsizetype m_fewest;
    qsizetype m_size;
};

// Lets the event loop run (the window draws and answers) before a pull goes on.
QCoro::Task<> breathe();

// What writeInSlices asks to be written: the rows [from, from + count) in one transaction of
// their own; `last`: no rows follow (the write that may carry the cursor).
using SliceWrite = std::function<void(qsizetype from, qsizetype count, bool last)>;

// What follows a write of writeInSlices before the next one, awaited (a commit made away from the
// user-interface thread).
using AfterSlice = std::function<QCoro::Task<>()>;

// Writes `rows` rows on the user-interface thread a frame's worth per transaction: as many as
// `slices` says fit (learning from how long each write took), the event loop running after each
// write (breathe, and `after` when given), so that the window never waits on a pull for more than
// about a frame. With no rows, one write of none. Each write is told to PullContext::onWrite.
QCoro::Task<> writeInSlices(const Pull &pull, FrameSlices &slices, qsizetype rows, SliceWrite write,
                            AfterSlice after = {});

// The pulls of a store, in the order in which a run starts them.
std::span<const PullDescription> storePulls();
// The pull of that name, or null.
const PullDescription *findPull(QStringView name);

// Runs one pull; whatever it raises is logged and stays inside. False when it failed for want
// of the backend: no reply came (the network, a time-out) or the backend answered with a server
// error; a refusal or a reply that does not read is the backend's answer.
QCoro::Task<bool> runPull(const PullDescription &what, PullContext &ctx, QString storeId, bool storeHadNoSales);

// `extra` with the collection's cursor parameters over it (a cursor parameter wins over a key
// of the same name).
ApiQuery query(const DeltaSync &delta, const QString &storeId, const QString &collection, const ApiQuery &extra = {});
// The list of rows of a reply: body[name], body["data"] or body["data"][name], whichever is a
// list first. A reply that is not an object, holds no such list, or names the list but holds
// something else there is refused (PullError): applying it as empty would wipe or move past
// rows that never arrived.
QJsonArray extractCollection(const QJsonValue &body, const QString &name);

void logLine(const QString &line);
// Logs a pulled row that is left out: "[InitialSync] <pull> row <id> skipped: <why>"; a row with
// an id is asked for again by the next pull.
void logSkippedRow(const Pull &pull, const QString &id, const QString &why);
// The error as a log line shows it.
QString errorText(const std::exception &error);

} // namespace SyncPull
