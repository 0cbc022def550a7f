#pragma once

// The uploads of the queue's entity types, as one table, the one list of the types the queue
// carries (SyncQueueOps::isKnownEntityType reads it): a row per entity type with the free
// function that sends a queue row of that type and the local table of the entity's rows. The
// worker reads that table for the row's store when an older payload names none, and marks the
// local row "sync_failed" there (when the table keeps a sync status) once the upload is given
// up. Adding an entity is one row in upload_table.cpp and its function in the file of its
// group (upload_handlers.h).

#include "core/storage/database/tables.h"

#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>
#include <span>

class AppDatabase;
class HttpClient;

namespace SyncUpload {

// How an upload closed its queue row itself, in the transaction of its last local write
// (finishUpload, upload_support.h); the worker closes the row of an upload that did not.
struct RowClosing {
    bool closed = false;  // the upload closed the row
    bool deleted = false; // the row is gone (else a newer change, queued meanwhile, stays)
};

// One queue row on its way to the backend: the row, its payload decoded, the store it is sent
// for, and what it is sent with.
struct Upload {
    AppDatabase &db;
    HttpClient &http;
    SyncQueueData row;
    QJsonObject payload;
    QString storeId;
    // Where the upload tells how it closed the row; held by the caller while the upload runs.
    RowClosing *closing = nullptr;
};

// Sends one row. Completes when the change has reached the backend (or needs no request);
// raises otherwise: the request's own error, or a SyncError (sync_errors.h).
using UploadHandler = QCoro::Task<> (*)(Upload upload);

struct UploadEntity {
    const char *entityType; // the queue row's entity type, matched by exact text
    UploadHandler send;
    const char *localTable; // where the entity's local rows live; null when it has none
    const char *localKey;   // their key column
};

// The row of an entity type, or null for a type no upload knows.
const UploadEntity *findUploadEntity(const QString &entityType);
// Every row of the table.
std::span<const UploadEntity> uploadEntities();

} // namespace SyncUpload
