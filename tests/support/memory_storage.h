#pragma once

// Secrets held in memory, for tests and benchmarks that need a session without the desktop
// keyring. `failReads` makes every read throw as a refusing keyring does.
#include "core/storage/secure_storage_service.h"

#include <QHash>

class MemoryStorage : public SecureStorageService {
public:
    explicit MemoryStorage(const QString &serviceName = QStringLiteral("kivo-test-memory"))
        : SecureStorageService(serviceName)
    {
    }

    QHash<QString, QString> values;
    bool failReads = false;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (failReads)
            throw SecureStorageError("keyring refused reading");
        const auto it = values.constFind(key);
        if (it == values.constEnd())
            co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> deleteKey(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QCoro::Task<> clearAll() override
    {
        values.clear();
        co_return;
    }
};
