#pragma once

#include "features/devices/domain/attestation.h"

#include <QByteArray>
#include <QString>

// Lays an attestation out as a one-page A4 PDF, in French for a language code starting with
// "fr" and in English otherwise. Fonts are the local Noto Sans faces, else the writer's
// defaults. Stateless. Throws ReceiptBuildError when the PDF cannot be written.
class AttestationService {
public:
    QByteArray generate(const Attestation &attestation, const QString &languageCode) const;

    // The document's title in the language of `languageCode`.
    static QString title(const QString &languageCode);
};
