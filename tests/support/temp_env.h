#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A temporary folder that holds the boxes (and anything else a test writes) for the
// lifetime of the fixture; the box directory is pointed at it and restored afterwards.
class TempBoxes {
public:
    TempBoxes();
    ~TempBoxes();
    QString path() const;
    QString boxDirectory() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previous;
};
