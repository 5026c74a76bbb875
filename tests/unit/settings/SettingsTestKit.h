#pragma once
// Small helpers for the settings tests: files as bytes, the code page, a cap
// on file size that makes writes fail even for root, and a log capture.
#include <QByteArray>
#include <QFile>
#include <QMessageLogContext>
#include <QString>
#include <QStringEncoder>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>

namespace kv::test {

inline QByteArray Cp1251(const QString& text)
{
    QStringEncoder encode("windows-1251");
    return encode(text);
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test fixture");
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// While alive, no file of this process may grow past `bytes`: writes beyond
// it fail with EFBIG. Permissions do not stop root; this does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Collects every line logged through Qt's logging, whatever its category,
// while alive.
class LogCapture {
public:
    LogCapture() : previous_(qInstallMessageHandler(&Collect)) { Current() = this; }
    ~LogCapture()
    {
        Current() = nullptr;
        qInstallMessageHandler(previous_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString Text() const { return lines.join(u'\n'); }
    QStringList lines;

private:
    static LogCapture*& Current()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static void Collect(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (Current())
            Current()->lines.append(text);
    }
    QtMessageHandler previous_;
};

} // namespace kv::test
