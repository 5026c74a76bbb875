#pragma once
// The light engine on a temporary settings folder, its log captured, and the
// helpers to wait for its pages.
#include "HttpServer.h"
#include "core/Log.h"
#include "light/LightBrowser.h"
#include "light/LightEngineSet.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace kv::test {

inline void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        Pump(5);
    }
    return true;
}

class LightRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        sink_ = std::make_unique<LogSink>([this](const QString& line) { log_.append(line); });
        Start();
    }
    void TearDown() override
    {
        engine_.reset();
        sink_.reset();
    }

    // The game's origins: the rig's own server unless told others.
    void Start(QStringList origins = {})
    {
        if (origins.isEmpty())
            origins = {server_.Url(QString())};
        engine_ = std::make_unique<LightEngineSet>(dir_.path(), origins);
        Watch(0, pages_);
        Watch(1, pages2_);
    }
    void Restart()
    {
        engine_->ShutDown();
        engine_.reset();
        pages_.clear();
        pages2_.clear();
        Start();
    }

    LightBrowser& Web(int which = 0)
    {
        return static_cast<LightBrowser&>(which == 0 ? engine_->Web() : engine_->Web2());
    }

    // Loads the URL and waits for its completion; the page as completed.
    Page Open(const QString& url, int which = 0)
    {
        std::vector<Page>& pages = which == 0 ? pages_ : pages2_;
        const size_t before = pages.size();
        Web(which).Navigate(url);
        if (!WaitUntil([&] { return pages.size() > before; })) {
            ADD_FAILURE() << "no completion for " << url.toStdString();
            return {};
        }
        return pages.back();
    }
    // Runs a statement or field write and waits for the completion it brings.
    bool WaitForPages(size_t count, int which = 0)
    {
        std::vector<Page>& pages = which == 0 ? pages_ : pages2_;
        return WaitUntil([&] { return pages.size() >= count; });
    }

    int LogCount(const QString& text) const
    {
        int n = 0;
        for (const QString& line : log_)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    QTemporaryDir dir_;
    HttpServer server_;
    std::unique_ptr<LightEngineSet> engine_;
    std::vector<Page> pages_;
    std::vector<Page> pages2_;
    std::unique_ptr<LogSink> sink_;
    QStringList log_;

private:
    void Watch(int which, std::vector<Page>& pages)
    {
        Web(which).SetPageHandler([&pages](const Page& page) { pages.push_back(page); });
    }
};

} // namespace kv::test
