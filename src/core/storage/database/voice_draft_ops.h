#pragma once

// Voice intake's local record of every interpreted recording (voice_drafts) and its lines
// (voice_draft_lines). Nothing reads them back on screen and nothing uploads them. Times are
// epoch milliseconds.

#include <QList>
#include <QString>
#include <QVariantMap>

class AppDatabase;

// A group the database holds (AppDatabase::voiceDrafts()); callers include this header.
class VoiceDraftOps {
public:
    explicit VoiceDraftOps(AppDatabase &db) : m_db(db) {}

    // Writes a draft and its lines in one transaction (joining the caller's; all or nothing).
    // `draft` holds "id", "store_id", "transcript", "language", "unparsed_json" and
    // "recorded_at"; a draft already written keeps its store and recorded_at and gets the new
    // transcript, language and unplaced pieces. Its status becomes 'in_review' and updated_at
    // now. Each line (a map of voice_draft_lines columns, "id" required) is inserted or
    // replaced under the draft's id.
    void saveVoiceDraft(const QVariantMap &draft, const QList<QVariantMap> &lines);

private:
    AppDatabase &m_db;
};
