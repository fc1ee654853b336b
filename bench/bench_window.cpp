// The window's own costs on a 6000 x 4000 photo, offscreen: opening a JPEG until the window shows
// it with its histogram (against the bare decode of the same file), one wheel step with its repaint
// at 20 %, 100 % and 2000 %, one step of a histogram range drag, and the activation of a result
// tab (against one CopyImage).
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTabBar>
#include <QWheelEvent>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench/photo.h"
#include "tests/support/jpeg_writer.h"
#include "bench/ratio_reporter.h"
#include "core/formats/read_image.h"
#include "ui/DockPanel.h"
#include "ui/ImageView.h"
#include "ui/Unit1.h"

using namespace imgproc;
using imgproc::ui::TImgView32;
using imgproc::ui::TMainForm;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

const std::string& jpegPath() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "imgproc-bench-window.jpg").string();
        const std::vector<std::uint8_t> bytes = test::EncodeJpeg(bench::makePhoto(kWidth, kHeight), 90);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }();
    return path;
}

TMainForm& form() {
    static TMainForm* f = [] {
        auto* window = new TMainForm(QStringList{QStringLiteral("imgproc")});
        window->resize(1280, 996);
        window->show();
        QApplication::processEvents();
        return window;
    }();
    return *f;
}

void paintNow(QWidget* w) {
    w->repaint();
    QApplication::processEvents();
}

void BM_DecodeJpeg(benchmark::State& s) {
    TBitmap32 image;
    ReadImageFile(image, jpegPath());
    for (auto _ : s) ReadImageFile(image, jpegPath());
}

// Open: the load, the refresh, the working copy, the chart, and the view painted.
void BM_OpenJpegInWindow(benchmark::State& s) {
    TMainForm& f = form();
    const QString path = QString::fromStdString(jpegPath());
    f.WMCopyData(path);
    for (auto _ : s) {
        f.WMCopyData(path);
        paintNow(f.MainImage->viewport());
    }
}

void wheel(TImgView32* view, int delta) {
    QWidget* target = view->viewport();
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// One wheel step and its repaint, alternating in and out around the scale given (percent).
void BM_WheelStep(benchmark::State& s) {
    TMainForm& f = form();
    f.WMCopyData(QString::fromStdString(jpegPath()));
    TImgView32* view = f.MainImage;
    const float scale = static_cast<float>(s.range(0)) / 100.0f;
    view->SetScale(scale);
    paintNow(view->viewport());
    bool in = scale < 20.0f;
    for (auto _ : s) {
        wheel(view, in ? -120 : 120);
        paintNow(view->viewport());
        in = !in;
    }
}

// One move of a range drag over the red chart: readouts, highlight and the chart repainted.
void BM_HistogramRangeDragStep(benchmark::State& s) {
    TMainForm& f = form();
    f.WMCopyData(QString::fromStdString(jpegPath()));
    QWidget* chart = f.Image1;
    f.Image1MouseDown(Qt::LeftButton, Qt::NoModifier, 200, 10);
    int x = 10;
    for (auto _ : s) {
        f.Image1MouseMove(Qt::LeftButton, Qt::NoModifier, x, 10);
        QApplication::processEvents();
        x = x == 10 ? 250 : 10;
    }
    f.Image1MouseUp(Qt::LeftButton, Qt::NoModifier, x, 10);
    benchmark::DoNotOptimize(chart);
}

// A click on the tab of a filled result view: the main panel's routine, then the result panel's.
void BM_ActivateResultTab(benchmark::State& s) {
    TMainForm& f = form();
    f.WMCopyData(QString::fromStdString(jpegPath()));
    CopyImage(f.ImgView323->Bitmap(), f.MainImage->Bitmap());
    f.dxBarLargeButton25->setEnabled(true);
    if (!f.dxBarLargeButton25->isChecked()) f.dxBarLargeButton25->trigger();
    QTabBar* tabs = f.dxTabContainerDockSite1->tabBar();
    int tab = 0;
    for (auto _ : s) {
        s.PauseTiming();
        tabs->setCurrentIndex(tab);  // the other tab, so that the timed click is a change
        s.ResumeTiming();
        tabs->setCurrentIndex(1 - tab);
        paintNow(f.Image1);
    }
}

void BM_CopyImage(benchmark::State& s) {
    const TBitmap32& source = form().MainImage->Bitmap();
    TBitmap32 copy;
    CopyImage(copy, source);
    for (auto _ : s) CopyImage(copy, source);
}

}  // namespace

BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_OpenJpegInWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WheelStep)->Arg(20)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistogramRangeDragStep)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CopyImage)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ActivateResultTab)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    imgproc::bench::RatioReporter reporter([](const imgproc::bench::Times& t) {
        auto ratio = [&](const char* a, const char* b) {
            const auto x = t.find(a), y = t.find(b);
            return x != t.end() && y != t.end() && y->second > 0 ? x->second / y->second : 0.0;
        };
        std::printf("\nopen until shown / bare decode:        %.2f x (target <= 1.3)\n",
                    ratio("BM_OpenJpegInWindow", "BM_DecodeJpeg"));
        std::printf("result tab activation / CopyImage:     %.2f x (target <= 3)\n",
                    ratio("BM_ActivateResultTab", "BM_CopyImage"));
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(jpegPath().c_str());
    return 0;
}
