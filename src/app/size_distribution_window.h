// "Size distribution...": a window with the histogram of the object diameters of the current
// position or of all positions, the fitted lognormal curve and the summary statistics. It
// follows the labels while open (it looks at their revisions a few times a second and measures
// only positions that changed) and saves the plot as SVG or PNG together with the summary file.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/size_histogram.h"
#include "data/size_summary.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxDC;
class wxPanel;
class wxSpinCtrlDouble;
class wxStaticText;

namespace Velmora {

class MainFrame;

// What the plot shows: the diameters, their statistics and their histogram.
struct SizeDistributionData {
    std::vector<double> diametersNm;
    SizeStatistics statistics;
    Histogram histogram;
    bool automaticBinWidth = true;
};

// Where DrawSizeDistribution put things, so that tests can look at the pixels of each bar.
struct SizeDistributionLayout {
    wxRect plotArea;             // inside the axes
    std::vector<wxRect> bars;    // one per bin, left to right (empty height for a zero count)
};

// Draws the plot into `dc` over a `size` area: white background, bars, the lognormal curve,
// axes with ticks in nm and counts, and "No objects" when there is nothing to show. The one
// routine behind the window, the SVG and the PNG file.
SizeDistributionLayout DrawSizeDistribution(wxDC& dc, const wxSize& size,
                                            const SizeDistributionData& data);

// The bars' fill colour.
wxColour SizeDistributionBarColour();

// The statistics as the window shows them, one quantity per line.
wxString SizeStatisticsText(const SizeDistributionData& data);

class SizeDistributionWindow : public wxFrame {
  public:
    enum class Scope { CurrentPosition, AllPositions };

    explicit SizeDistributionWindow(MainFrame& frame);
    ~SizeDistributionWindow() override;

    void SetScope(Scope scope);
    Scope GetScope() const { return scope_; }
    // A bin width in nm, or automatic (Freedman-Diaconis) when empty.
    void SetBinWidth(std::optional<double> widthNm);

    // Measures the positions whose labels changed since the last look and redraws when what
    // the plot shows changed. Runs from a timer; tests call it directly.
    void FollowLabels();

    const SizeDistributionData& Data() const { return data_; }
    // The sizes of the shown positions (one for the current position), as the summary file
    // lists them.
    std::vector<ImageSizes> ShownSizes() const;

    // Writes the plot to `path`, as PNG when it ends in ".png" and as SVG otherwise, and the
    // summary of the shown positions beside it (the path's extension replaced by ".txt").
    // Both safely; throws on failure.
    void SaveTo(const std::string& path);

  private:
    void OnSaveAs(wxCommandEvent&);
    void OnControls(wxCommandEvent&);
    void OnTimer(wxTimerEvent&);
    void OnPaintPlot(wxPaintEvent&);
    void Rebuild();

    MainFrame& frame_;
    Scope scope_ = Scope::CurrentPosition;
    std::optional<double> binWidthNm_;
    // Measured sizes per position and the label revision they were measured at.
    std::vector<ImageSizes> sizes_;
    std::vector<std::uint64_t> measuredRevision_;
    std::uint64_t shownPosition_ = 0;
    SizeDistributionData data_;
    bool dirty_ = true;

    wxChoice* scopeChoice_;
    wxCheckBox* automatic_;
    wxSpinCtrlDouble* binWidth_;
    wxPanel* plot_;
    wxStaticText* statistics_;
    wxTimer timer_;
};

}  // namespace Velmora
