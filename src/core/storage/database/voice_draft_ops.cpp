/*
 * Stores an interpreted recording and its lines together. The draft's id is checked first, then
 * one transaction upserts the draft row and writes each line under that id, so a failing line also
 * undoes the draft.
 */
#include "core/storage/database/voice_draft_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/ops_support.h"

void VoiceDraftOps::saveVoiceDraft(const QVariantMap &draft, const QList<QVariantMap> &lines)
{
    const QString draftId = draft.value(QStringLiteral("id")).toString();
    OpsCheck::requireId("voice draft id", draftId);
    AppDatabase &db = m_db;
    db.transaction([&] {
        // store_id and recorded_at are absent from the update list, so a second save keeps the
        // first values.
        db.execute(QStringLiteral("INSERT INTO voice_drafts (id, store_id, status, transcript, language, "
                                  "unparsed_json, recorded_at, updated_at) VALUES (?, ?, 'in_review', ?, ?, ?, ?, ?) "
                                  "ON CONFLICT(id) DO UPDATE SET transcript = excluded.transcript, "
                                  "language = excluded.language, unparsed_json = excluded.unparsed_json, "
                                  "status = 'in_review', updated_at = excluded.updated_at"),
                   {draftId, draft.value(QStringLiteral("store_id")).toString(),
                    draft.value(QStringLiteral("transcript")).toString(),
                    draft.value(QStringLiteral("language")).toString(),
                    draft.value(QStringLiteral("unparsed_json")).toString(), draft.value(QStringLiteral("recorded_at")),
                    db.nowMillis()},
                   {QStringLiteral("voice_drafts")});
        // Copies each line because the draft id is put into it, replacing any "draft_id" the
        // caller sent. Stored lines missing from `lines` are not deleted.
        for (QVariantMap line : lines) {
            OpsCheck::requireId("voice line id", line.value(QStringLiteral("id")).toString());
            line.insert(QStringLiteral("draft_id"), draftId);
            db.insertMap(QStringLiteral("voice_draft_lines"), line, AppDatabase::InsertMode::InsertOrReplace);
        }
        return true;
    });
}
