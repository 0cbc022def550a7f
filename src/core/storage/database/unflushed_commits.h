#pragma once

class AppDatabase;

// While one lives, the commits of `db` are written to its log without waiting for the disk
// (SQLite's synchronous level NORMAL); the level it had comes back when it ends. Other
// connections see such a commit at once, and the next flushed commit carries it to the disk
// with its own. Only for writes whose loss to a power cut costs nothing (an upload's start
// mark, taken back at the next start anyway; pulled rows whose cursor is not written with them,
// asked for again by the next pull). Never held across a suspension (co_await): a
// sale recorded meanwhile must be flushed. Inside a transaction it does nothing (the level
// cannot change there; the outer commit decides).
class UnflushedCommits {
public:
    explicit UnflushedCommits(AppDatabase &db);
    ~UnflushedCommits();
    UnflushedCommits(const UnflushedCommits &) = delete;
    UnflushedCommits &operator=(const UnflushedCommits &) = delete;

private:
    AppDatabase &m_db;
    int m_restore = -1; // the level to put back; none when nothing was changed
};
