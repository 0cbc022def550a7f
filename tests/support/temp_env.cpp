/*
 * Points the shared box storage at a temporary folder while a fixture lives, then restores the
 * previous directory.
 */
#include "support/temp_env.h"

#include "core/storage/box_store.h"

#include <QDir>

TempBoxes::TempBoxes() : m_dir(std::make_unique<QTemporaryDir>())
{
    m_previous = BoxStore::directory();
    BoxStore::closeAll();
    BoxStore::setDirectory(boxDirectory());
}

TempBoxes::~TempBoxes()
{
    // Boxes close first: m_dir deletes the folder once this body ends.
    BoxStore::closeAll();
    BoxStore::setDirectory(m_previous);
}

QString TempBoxes::path() const
{
    return m_dir->path();
}

QString TempBoxes::boxDirectory() const
{
    // Only builds the path; creates nothing.
    return QDir(m_dir->path()).filePath(QStringLiteral("boxes"));
}
