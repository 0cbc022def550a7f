#pragma once

#include "features/voice_intake/domain/voice_draft.h"

#include <memory>

class AppDatabase;

// Keeps a local record of every interpreted recording and its lines, as the interpreter
// first proposed them.
class VoiceIntakeRepository {
public:
    explicit VoiceIntakeRepository(std::shared_ptr<AppDatabase> database);

    // Writes the draft and its lines in one transaction; saving the same draft again keeps
    // one record (its first recorded time). A database failure rolls everything back and
    // is thrown.
    void saveDraft(const VoiceDraft &draft);

private:
    std::shared_ptr<AppDatabase> m_database;
};
