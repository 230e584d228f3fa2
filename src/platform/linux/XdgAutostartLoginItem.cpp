/*
 * Turns opening at login on and off by writing and deleting one desktop entry file, and reads that
 * file back to tell whether it is on. Nothing is cached: status() parses the file on each call, so
 * outside edits are seen. execValue() and programOfExec() undo each other, so a change to the
 * quoting in one needs its counterpart in the other. registerItem() and unregisterItem() return
 * nothing on success and a message for the user on failure.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "core/ApplicationSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace platform::linux_ {

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

// The characters that a quoted Exec argument escapes with a backslash.
bool escapedInQuotes(QChar c)
{
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

// A value of the string type: a backslash is written twice (and read back once), after the
// Exec quoting has been applied.
QString stringValue(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else {
            out += c;
        }
    }
    return out;
}

// Works in one pass, so the letter after a doubled backslash is not taken for an escape: the
// characters \\n give a backslash and an n, not a line break. An unknown escape keeps its
// backslash.
QString unescapeStringValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default:
            out += c;
            out += next;
        }
    }
    return out;
}

// The entry's keys of its main group, as written (values still escaped).
QHash<QString, QString> readEntry(const QByteArray& bytes)
{
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            // The header of another group ends the main one, so an Exec key further down, such as
            // that of a desktop action, is not mistaken for the entry's own.
            inGroup = line == kGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || line.startsWith(u'#') || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // When a key is repeated, its first value wins.
        if (!keys.contains(key)) {
            keys.insert(key, line.mid(equals + 1).trimmed());
        }
    }
    return keys;
}

// A desktop refuses an entry whose values hold one (a tab or a line break among them), and a
// backslash escape would not do in Exec.
bool holdsControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

bool isExecutableFile(const QString& path)
{
    // A bare command name fails here even if it is on the PATH. Symbolic links are followed, so a
    // link whose target is gone fails too.
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString entryPath, QString programPath)
    : entryPath_(std::move(entryPath)), programPath_(std::move(programPath))
{
}

QString XdgAutostartLoginItem::standardEntryPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/com.orvendale.kib.desktop"));
}

QString XdgAutostartLoginItem::runningProgram()
{
    return QCoreApplication::applicationFilePath();
}

std::optional<QString> XdgAutostartLoginItem::execValue(const QString& program)
{
    if (!QFileInfo(program).isAbsolute() || holdsControlCharacter(program)) {
        return std::nullopt;
    }
    // Two layers whose order matters: quoting first, then string escaping over the result. The
    // path /opt/a$b/5% becomes "/opt/a\$b/5%%" with its quotes, and stringValue() turns that into
    // "/opt/a\\$b/5%%". A backslash in the path ends up as four.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (escapedInQuotes(c)) {
            quoted += u'\\';
        }
        // A single percent sign would be read as the start of a field code.
        if (c == u'%') {
            quoted += u'%';
        }
        quoted += c;
    }
    quoted += u'"';
    return stringValue(quoted);
}

std::optional<QString> XdgAutostartLoginItem::programOfExec(const QString& exec)
{
    // Takes off the layers of execValue() in reverse: string escapes, then quotes, then doubled
    // percent signs.
    const QString value = unescapeStringValue(exec).trimmed();
    if (value.isEmpty()) {
        return std::nullopt;
    }
    QString program;
    if (value.front() != u'"') {
        program = value.section(u' ', 0, 0);
    } else {
        qsizetype i = 1;
        for (; i < value.size() && value[i] != u'"'; ++i) {
            // The backslash is dropped only before a character that quoting escapes; before
            // another one it belongs to the path.
            if (value[i] == u'\\' && i + 1 < value.size() && escapedInQuotes(value[i + 1])) {
                ++i;
            }
            program += value[i];
        }
        if (i == value.size()) {
            return std::nullopt;
        }
    }
    program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return program;
}

LoginItem::Status XdgAutostartLoginItem::status()
{
    QFile file(entryPath_);
    // A file that exists but cannot be read also counts as not registered.
    if (!file.open(QIODevice::ReadOnly)) {
        return Status::notRegistered;
    }
    const QHash<QString, QString> keys = readEntry(file.readAll());
    if (keys.value(QStringLiteral("Hidden")) == QStringLiteral("true")) {
        return Status::notRegistered;
    }
    // A missing Exec key gives an empty value, hence no program and notFound. The program checked
    // is the one the file names, which need not be programPath_.
    const std::optional<QString> program = programOfExec(keys.value(QStringLiteral("Exec")));
    return program && isExecutableFile(*program) ? Status::enabled : Status::notFound;
}

std::optional<QString> XdgAutostartLoginItem::registerItem()
{
    const std::optional<QString> exec = execValue(programPath_);
    if (!exec) {
        // execValue() does not say why it refused, so the test is repeated to choose the message.
        if (holdsControlCharacter(programPath_)) {
            return QStringLiteral("Sorbelin cannot open at login from where it is installed: the path to it holds a "
                                  "tab or another control character. Move it to a folder without one.");
        }
        return QStringLiteral("Sorbelin cannot open at login from where it is installed.");
    }
    const QString folder = QFileInfo(entryPath_).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("The folder %1 could not be created.").arg(folder);
    }
    QString text = kGroup + u'\n';
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Sorbelin\n");
    text += QStringLiteral("Comment=Dictation on this computer\n");
    text += QStringLiteral("Exec=") + *exec + u'\n';
    // TryExec takes no Exec quoting: a percent sign stays single and only backslashes are doubled.
    // It lets a desktop skip the entry once the program is gone.
    text += QStringLiteral("TryExec=") + stringValue(programPath_) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    // Written whole or not at all: a desktop must never start a half-written entry, as it
    // could after a full disk.
    try {
        writeDocumentAtomically(entryPath_, text.toUtf8());
    } catch (const DocumentError& error) {
        return QStringLiteral("The login item could not be saved: %1").arg(error.errorDescription());
    }
    return std::nullopt;
}

std::optional<QString> XdgAutostartLoginItem::unregisterItem()
{
    QFile file(entryPath_);
    // An absent file is a success, so a second call does no harm.
    if (!file.exists() || file.remove()) {
        return std::nullopt;
    }
    return QStringLiteral("The login item could not be removed: %1").arg(file.errorString());
}

}  // namespace platform::linux_
