// Service configuration speed:
//  (a) the staged load of the built-in configuration from its file to a finished
//      configuration, beside a bare yaml-cpp parse of the same text;
//  (b) rendering every built-in request with two 8 MB Base64 screenshots and
//      20 earlier messages.

#include "core/config/request_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/inja_renderer.h"
#include "core/config/yaml_parser.h"
#include "request_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <vector>

using namespace ServiceConfig;

namespace {

template <typename F>
double MedianMs(int runs, F &&f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Loading reports every stage at debug level; keep the figures readable.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    const QString text = ReadTextFile(QStringLiteral(":/others/service-config-default.txt")).value_or(QString());
    if (text.isEmpty() || !CreateDefaultConfig()) {
        std::fprintf(stderr, "built-in configuration unavailable\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("services.yaml"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    file.close();

    // (a) staged load vs bare parse, interleaved so both meet the same machine load
    const int runs = 300;
    const std::string utf8 = text.toStdString();
    std::vector<double> bareTimes;
    std::vector<double> stagedTimes;
    for (int i = 0; i < runs; ++i) {
        bareTimes.push_back(MedianMs(1, [&] {
            QFile in(path);
            in.open(QIODevice::ReadOnly | QIODevice::Text);
            const YAML::Node node = YAML::Load(in.readAll().toStdString());
            (void)node;
        }));
        stagedTimes.push_back(MedianMs(1, [&] {
            QFuture<ConfigPtr> future = LoadConfigFromFileAsync(path, std::make_shared<YamlParser>(),
                                                                std::make_shared<InjaRenderer>());
            future.waitForFinished();
            if (!future.result())
                std::abort();
        }));
    }
    std::sort(bareTimes.begin(), bareTimes.end());
    std::sort(stagedTimes.begin(), stagedTimes.end());
    const double bare = bareTimes[bareTimes.size() / 2];
    const double staged = stagedTimes[stagedTimes.size() / 2];
    std::printf("service config load (%lld bytes): staged %.3f ms, bare yaml-cpp %.3f ms, ratio %.2fx\n",
                static_cast<long long>(utf8.size()), staged, bare, staged / bare);

    // (b) request rendering with two 8 MB screenshots and 20 earlier messages
    const ConfigPtr config = CreateDefaultConfig();
    const BenchData::RequestVariables variables = BenchData::MakeRequestVariables();

    const auto renderAll = [&](const char *allocator) {
        std::printf("request rendering, two 8 MB screenshots and 20 earlier messages (%s):\n", allocator);
        for (const ServiceRequestLookUpData &data : config->requestsLookUpData()) {
            const HttpRequest request = *config->findRequest(data);
            qsizetype bodySize = 0;
            const double ms = MedianMs(9, [&] {
                auto context = config->createRenderingContext();
                variables.applyTo(*context);
                const std::optional<HttpServiceRequest> rendered = RenderHttpRequest(request, *context);
                if (!rendered)
                    std::abort();
                bodySize = rendered->body.size();
            });
            std::printf("  %-55s %7.2f ms, body %.1f MB, %.0f MB/s\n", qPrintable(data.toString()), ms,
                        double(bodySize) / 1e6, double(bodySize) / 1e6 / (ms / 1000.0));
        }
    };
    renderAll("default allocator");
#ifdef __GLIBC__
    // Buffers of megabytes are mapped afresh and faulted in on every request
    // unless the allocator keeps freed memory; show what that costs.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    renderAll("allocator keeping freed memory");
#endif
    return 0;
}
