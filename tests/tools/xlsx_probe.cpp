// Opens a workbook with QuaZip and prints the names of its sheets, one a line, then a line
// "---" and the XML of its first sheet. The export tests run it as a separate process: the
// workbook writer and QuaZip both define the zip functions, so they cannot share one process.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QuaZip zip(QString::fromLocal8Bit(argv[1]));
    if (!zip.open(QuaZip::mdUnzip))
        return 1;
    auto read = [&](const QString &name) {
        if (!zip.setCurrentFile(name))
            return QByteArray();
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    };
    const QString workbook = QString::fromUtf8(read(QStringLiteral("xl/workbook.xml")));
    QTextStream out(stdout);
    static const QRegularExpression sheet(QStringLiteral("<sheet name=\"([^\"]*)\""));
    for (auto it = sheet.globalMatch(workbook); it.hasNext();)
        out << it.next().captured(1) << '\n';
    out << "---\n" << QString::fromUtf8(read(QStringLiteral("xl/worksheets/sheet1.xml")));
    return 0;
}
