/*
 * Shows the distribution of object diameters as a histogram with a lognormal curve, and saves it
 * with a summary. The timer, the controls and the setters lead to FollowLabels, which measures
 * positions whose label revision changed and caches their sizes in sizes_. When dirty_ is set,
 * Rebuild pools the shown sizes into data_, and painting and saving draw from that same data_. The
 * drawing code knows only a wxDC and a size, so the screen, PNG and SVG share one routine. SaveTo
 * exports the current data_ without measuring first.
 */
#include "app/size_distribution_window.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/dcsvg.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/app_log.h"
#include "app/mainframe.h"
#include "data/messages.h"
#include "data/number_format.h"
#include "data/result_paths.h"
#include "data/safe_file.h"

namespace Velmora {

namespace {

// Pixel margins around the plot area, which hold the tick labels and the axis titles. An 800 x 500
// file leaves 800 - 64 - 24 = 712 by 500 - 24 - 52 = 424 pixels for the bars.
constexpr int kLeft = 64, kRight = 24, kTop = 24, kBottom = 52;
constexpr int kFollowMilliseconds = 250;
const wxSize kFileSize(800, 500);

wxString Fixed(double v, int decimals = 3) {
    std::string s;
    AppendFixed(s, v, decimals);
    return wxString::FromUTF8(s);
}

// Values within 1e-9 of zero print as plain 0, so that a rounding residue such as 1e-17 or a
// negative zero does not become a label.
wxString TickText(double v) {
    std::string s;
    AppendShortest(s, std::abs(v) < 1e-9 ? 0.0 : v);
    return wxString::FromUTF8(s);
}

wxString OrUndefined(const std::optional<double>& v, const char* unit) {
    return v ? Fixed(*v) + unit : wxString("undefined");
}

// Compares from the last character backwards and lowers only the characters of `s`, so `suffix`
// must be given in lower case: "Plot.PNG" matches ".png". The length check comes first because
// std::equal would otherwise read past the start of a shorter `s`.
bool EndsWith(const std::string& s, const char* suffix) {
    const std::string tail(suffix);
    if (s.size() < tail.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), s.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

wxColour SizeDistributionBarColour() { return wxColour(70, 130, 180); }

SizeDistributionLayout DrawSizeDistribution(wxDC& dc, const wxSize& size,
                                            const SizeDistributionData& data) {
    SizeDistributionLayout layout;
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS));
    // The floor of 10 pixels keeps the area positive when the window is smaller than the margins.
    layout.plotArea = wxRect(kLeft, kTop, std::max(size.x - kLeft - kRight, 10),
                             std::max(size.y - kTop - kBottom, 10));
    const wxRect& area = layout.plotArea;
    const Histogram& h = data.histogram;
    if (h.counts.empty()) {
        const wxString text = "No objects";
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, area.x + (area.width - extent.x) / 2,
                    area.y + (area.height - extent.y) / 2);
        return layout;
    }

    // From here on there is at least one bin, which max_element needs before its result is
    // dereferenced. The bin width must be positive, since X divides by the covered range.
    const double xLow = h.startNm;
    const double xHigh = h.startNm + h.binWidthNm * static_cast<double>(h.counts.size());
    const std::size_t maxCount = *std::max_element(h.counts.begin(), h.counts.end());
    // Leaves a tenth of headroom above the tallest bar: a maximum of 20 gives an axis up to 22.
    // The minimum of 1 keeps Y from dividing by zero when the counts are 0.
    const double yHigh = std::max(1.0, static_cast<double>(maxCount) * 1.1);
    const auto X = [&](double nm) {
        return area.x + static_cast<int>(std::lround((nm - xLow) / (xHigh - xLow) * area.width));
    };
    // Count 0 lands on the bottom row of the area and yHigh on its top row, hence height - 1. With
    // yHigh 22 and a height of 424, a count of 20 lies 385 rows above the bottom.
    const auto Y = [&](double count) {
        return area.GetBottom() -
               static_cast<int>(std::lround(count / yHigh * (area.height - 1)));
    };

    dc.SetPen(wxPen(SizeDistributionBarColour().ChangeLightness(70)));
    dc.SetBrush(wxBrush(SizeDistributionBarColour()));
    for (std::size_t k = 0; k < h.counts.size(); ++k) {
        // Both edges are computed from the bin's index instead of adding up rounded widths, so
        // neighbouring bars meet exactly. Five 10 nm bins from 0 over 712 pixels put the second
        // bar between x = 206 and x = 349.
        const int x0 = X(xLow + h.binWidthNm * static_cast<double>(k));
        const int x1 = X(xLow + h.binWidthNm * static_cast<double>(k + 1));
        const int top = Y(static_cast<double>(h.counts[k]));
        const wxRect bar(x0, top, std::max(x1 - x0, 1), area.GetBottom() - top + 1);
        // An empty bin still gets an entry, with zero height below the bottom row, so that bars[k]
        // belongs to counts[k].
        layout.bars.push_back(h.counts[k] ? bar : wxRect(x0, area.GetBottom() + 1, bar.width, 0));
        if (h.counts[k]) dc.DrawRectangle(bar);
    }

    // The lognormal fit, in expected objects per bin so that it lies over the bars.
    if (data.statistics.geoSd) {
        std::vector<wxPoint> curve;
        constexpr int samples = 240;
        for (int i = 0; i <= samples; ++i) {
            const double d = xLow + (xHigh - xLow) * i / samples;
            const double c = LognormalExpectedCount(d, data.statistics, h.binWidthNm);
            // A narrow fit can peak above the tallest bar. Limiting the count to yHigh before the
            // conversion flattens the curve at the top of the area instead of letting it run into
            // the margin.
            curve.emplace_back(X(d), std::max(area.y, Y(std::min(c, yHigh))));
        }
        dc.SetPen(wxPen(wxColour(200, 40, 40), 2));
        dc.DrawLines(static_cast<int>(curve.size()), curve.data());
    }

    // Axes with ticks.
    dc.SetPen(*wxBLACK_PEN);
    // The axis lines lie one pixel outside the area, so they do not cover the bottom row or the
    // first column of the bars.
    dc.DrawLine(area.x, area.GetBottom() + 1, area.GetRight() + 1, area.GetBottom() + 1);
    dc.DrawLine(area.x - 1, area.y, area.x - 1, area.GetBottom() + 1);
    // The tick count passed grows with the width, one per 90 pixels and at least 2; a 712-pixel
    // area asks for 7.
    for (double t : AxisTicks(xLow, xHigh, std::max(2, area.width / 90))) {
        const int x = X(t);
        dc.DrawLine(x, area.GetBottom() + 1, x, area.GetBottom() + 6);
        const wxString text = TickText(t);
        dc.DrawText(text, x - dc.GetTextExtent(text).x / 2, area.GetBottom() + 8);
    }
    for (double t : AxisTicks(0.0, yHigh, std::max(2, area.height / 60))) {
        if (t != std::floor(t)) continue;  // counts are whole numbers
        const int y = Y(t);
        dc.DrawLine(area.x - 6, y, area.x - 1, y);
        const wxString text = TickText(t);
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, area.x - 9 - extent.x, y - extent.y / 2);
    }
    const wxString xTitle = "Diameter (nm)";
    dc.DrawText(xTitle, area.x + (area.width - dc.GetTextExtent(xTitle).x) / 2,
                area.GetBottom() + 28);
    const wxString yTitle = "Objects";
    // Text rotated by 90 degrees runs upwards from its starting point, so the start lies half the
    // text's length below the middle of the axis.
    dc.DrawRotatedText(yTitle, 6, area.y + (area.height + dc.GetTextExtent(yTitle).x) / 2, 90);
    return layout;
}

wxString SizeStatisticsText(const SizeDistributionData& data) {
    const SizeStatistics& s = data.statistics;
    wxString text;
    text << "Objects: " << s.count << "\n";
    text << "Mean: " << OrUndefined(s.meanNm, " nm") << "\n";
    text << "SD: " << OrUndefined(s.sdNm, " nm") << "\n";
    text << "D10: " << OrUndefined(s.d10Nm, " nm") << "\n";
    text << "D50: " << OrUndefined(s.d50Nm, " nm") << "\n";
    text << "D90: " << OrUndefined(s.d90Nm, " nm") << "\n";
    text << "Geometric mean: " << OrUndefined(s.geoMeanNm, " nm") << "\n";
    text << "Geometric SD: " << OrUndefined(s.geoSd, "") << "\n";
    // The width comes from the histogram, not from the user's setting, so the text gives the width
    // the bars were built with.
    text << "Bin width: " << Fixed(data.histogram.binWidthNm) << " nm"
         << (data.automaticBinWidth ? " (Freedman-Diaconis)" : "");
    return text;
}

SizeDistributionWindow::SizeDistributionWindow(MainFrame& frame)
    : wxFrame(&frame, wxID_ANY, "Size distribution", wxDefaultPosition, wxSize(720, 640),
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT),
      frame_(frame),
      timer_(this) {
    auto* panel = new wxPanel(this);
    auto* controls = new wxBoxSizer(wxHORIZONTAL);
    const wxString scopes[] = {"Current position", "All positions"};
    scopeChoice_ = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, scopes);
    scopeChoice_->SetSelection(0);
    automatic_ = new wxCheckBox(panel, wxID_ANY, "Automatic bin width");
    automatic_->SetValue(true);
    binWidth_ = new wxSpinCtrlDouble(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                     wxSP_ARROW_KEYS, 0.1, 10000.0, 10.0, 0.5);
    binWidth_->SetDigits(1);
    binWidth_->Enable(false);
    auto* save = new wxButton(panel, wxID_ANY, "Save as...");
    controls->Add(scopeChoice_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    controls->Add(automatic_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    controls->Add(binWidth_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    controls->Add(new wxStaticText(panel, wxID_ANY, "nm"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    controls->AddStretchSpacer();
    controls->Add(save, 0, wxALIGN_CENTER_VERTICAL);

    plot_ = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(640, 400));
    // wxAutoBufferedPaintDC requires this background style, and it also stops the system from
    // erasing the panel before a paint, which would flicker.
    plot_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    statistics_ = new wxStaticText(panel, wxID_ANY, "");

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(controls, 0, wxEXPAND | wxALL, 8);
    column->Add(plot_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    column->Add(statistics_, 0, wxEXPAND | wxALL, 8);
    panel->SetSizer(column);

    scopeChoice_->Bind(wxEVT_CHOICE, &SizeDistributionWindow::OnControls, this);
    automatic_->Bind(wxEVT_CHECKBOX, &SizeDistributionWindow::OnControls, this);
    // OnControls reads the state from the controls and ignores its event, so an empty one is
    // enough.
    binWidth_->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent&) {
        wxCommandEvent e;
        OnControls(e);
    });
    save->Bind(wxEVT_BUTTON, &SizeDistributionWindow::OnSaveAs, this);
    plot_->Bind(wxEVT_PAINT, &SizeDistributionWindow::OnPaintPlot, this);
    Bind(wxEVT_TIMER, &SizeDistributionWindow::OnTimer, this);

    // The first update must come after the controls exist, because Rebuild writes to the
    // statistics text, the width field and the plot.
    FollowLabels();
    timer_.Start(kFollowMilliseconds);
}

SizeDistributionWindow::~SizeDistributionWindow() {
    timer_.Stop();
    // The frame's pointer is cleared only if it still refers to this window, so another window
    // registered there stays reachable.
    if (frame_.sizeDistribution == this) frame_.sizeDistribution = nullptr;
}

// Selecting an entry from code sends no wxEVT_CHOICE, so the scope is stored and the update run
// here instead of through OnControls.
void SizeDistributionWindow::SetScope(Scope scope) {
    scope_ = scope;
    scopeChoice_->SetSelection(scope == Scope::AllPositions ? 1 : 0);
    dirty_ = true;
    FollowLabels();
}

// binWidthNm_ keeps the exact width, while the field shows one decimal within 0.1 to 10000. A
// later use of the controls takes the width from the field again.
void SizeDistributionWindow::SetBinWidth(std::optional<double> widthNm) {
    binWidthNm_ = widthNm;
    automatic_->SetValue(!widthNm);
    binWidth_->Enable(widthNm.has_value());
    if (widthNm) binWidth_->SetValue(*widthNm);
    dirty_ = true;
    FollowLabels();
}

void SizeDistributionWindow::OnControls(wxCommandEvent&) {
    scope_ = scopeChoice_->GetSelection() == 1 ? Scope::AllPositions : Scope::CurrentPosition;
    binWidth_->Enable(!automatic_->GetValue());
    if (automatic_->GetValue())
        binWidthNm_.reset();
    else
        binWidthNm_ = binWidth_->GetValue();
    dirty_ = true;
    FollowLabels();
}

void SizeDistributionWindow::OnTimer(wxTimerEvent&) { FollowLabels(); }

void SizeDistributionWindow::FollowLabels() {
    const std::size_t n = frame_.labels.size();
    const std::vector<std::string> names = frame_.TableFileNames();
    // A changed number of positions resets the remembered revisions to 0, so a position with a
    // nonzero revision is measured again even if its index existed before.
    if (sizes_.size() != n) {
        sizes_.resize(n);
        measuredRevision_.assign(n, 0);
        dirty_ = true;
    }
    // Measures position k only if its revision differs from the remembered one, which keeps an
    // idle timer tick cheap. The revision is stored after the measurement, so one that throws is
    // not recorded as done. `names` must hold an entry for each measured position.
    const auto measure = [&](std::size_t k) {
        const std::uint64_t revision = frame_.ProvenanceOf(k).revision;
        if (measuredRevision_[k] == revision) return;
        sizes_[k] = MeasureImageSizes(names[k], frame_.labels[k]);
        measuredRevision_[k] = revision;
        dirty_ = true;
    };
    try {
        if (scope_ == Scope::AllPositions) {
            for (std::size_t k = 0; k < n; ++k) measure(k);
        } else if (frame_.currentPosition < n) {
            // Other positions are left unmeasured until they become current or the scope widens,
            // so opening the window does not measure the whole set.
            measure(frame_.currentPosition);
        }
    } catch (...) {
        // A failed measurement shows as no objects; the next change of the labels tries again.
        LogErrorIn("Velmora::SizeDistributionWindow::FollowLabels",
                   MeasureObjectsMessage(CurrentExceptionReason(true)));
        measuredRevision_.assign(n, 0);
    }
    // This has to precede Rebuild, which uses shownPosition_ for the data and the title. With all
    // positions shown, moving to another one changes nothing in the plot, so no redraw is
    // requested.
    if (frame_.currentPosition != shownPosition_) {
        shownPosition_ = frame_.currentPosition;
        if (scope_ == Scope::CurrentPosition) dirty_ = true;
    }
    if (dirty_) Rebuild();
}

std::vector<ImageSizes> SizeDistributionWindow::ShownSizes() const {
    if (scope_ == Scope::AllPositions) return sizes_;
    if (shownPosition_ < sizes_.size()) return {sizes_[shownPosition_]};
    return {};
}

void SizeDistributionWindow::Rebuild() {
    dirty_ = false;
    data_.diametersNm = PoolImageSizes(ShownSizes()).diametersNm;
    data_.statistics = ComputeSizeStatistics(data_.diametersNm);
    data_.automaticBinWidth = !binWidthNm_;
    const double width = binWidthNm_ ? *binWidthNm_ : FreedmanDiaconisBinWidth(data_.diametersNm);
    data_.histogram = BuildHistogram(data_.diametersNm, width);
    // The automatic width is copied into the disabled field, so switching the automatic choice off
    // starts from the width on display.
    if (!binWidthNm_) binWidth_->SetValue(width);
    statistics_->SetLabel(SizeStatisticsText(data_));
    // Positions count from 0 inside and from 1 in the title: index 0 reads "position 1".
    const wxString where = scope_ == Scope::AllPositions
                               ? wxString::Format("all %zu positions", sizes_.size())
                               : wxString::Format("position %llu",
                                                  static_cast<unsigned long long>(shownPosition_ + 1));
    SetTitle("Size distribution - " + where);
    Layout();
    // No background erase is needed, since DrawSizeDistribution clears the whole surface itself.
    plot_->Refresh(false);
}

void SizeDistributionWindow::OnPaintPlot(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(plot_);
    DrawSizeDistribution(dc, plot_->GetClientSize(), data_);
}

void SizeDistributionWindow::SaveTo(const std::string& path) {
    if (EndsWith(path, ".png")) {
        wxBitmap bitmap(kFileSize, 24);
        {
            // The inner block ends the DC's life before the conversion: the bitmap must no longer
            // be selected into a DC when its pixels are read.
            wxMemoryDC dc(bitmap);
            DrawSizeDistribution(dc, kFileSize, data_);
        }
        const wxImage image = bitmap.ConvertToImage();
        // Looking for the handler first avoids registering a second one on later saves. wxImage
        // takes ownership of the new handler.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        WriteFileSafely(path, [&image](const std::string& temp) {
            if (!image.SaveFile(wxString::FromUTF8(temp), wxBITMAP_TYPE_PNG))
                throw FileWriteError("Cannot write the PNG file '" + temp + "'");
        });
    } else {
        WriteFileSafely(path, [this](const std::string& temp) {
            // wxSVGFileDC completes the file in its destructor, so it lives inside the callback
            // and is gone when the callback returns.
            wxSVGFileDC dc(wxString::FromUTF8(temp), kFileSize.x, kFileSize.y, 72.0,
                           "Size distribution");
            if (!dc.IsOk()) throw FileWriteError("Cannot write the SVG file '" + temp + "'");
            DrawSizeDistribution(dc, kFileSize, data_);
        });
    }
    // The summary follows the plot, so a plot that throws leaves no new summary behind.
    WriteSizeSummary(QuantitativeOutputPath(path), ShownSizes());
}

void SizeDistributionWindow::OnSaveAs(wxCommandEvent&) {
    wxString chosen;
    if (!frame_.choosers->ChooseSaveFile(this, "Save size distribution as...",
                                         "SVG files (*.svg)|*.svg|PNG files (*.png)|*.png",
                                         chosen))
        return;
    std::string path = ToFileSystemPath(chosen);
    // A name with neither extension gets ".svg", in line with SaveTo's default: "run.v2" becomes
    // "run.v2.svg".
    if (!EndsWith(path, ".png") && !EndsWith(path, ".svg")) path += ".svg";
    try {
        SaveTo(path);
    } catch (...) {
        LogErrorIn("Velmora::SizeDistributionWindow::OnSaveAs",
                   ExportSizeSummaryMessage(path, CurrentExceptionReason(false)));
    }
}

}  // namespace Velmora
