#pragma once

// The time line of the editor's upper panel: one lane per drum mic with its
// level outline, the level after the gate and the hits found, a time ruler,
// the host's playhead and an overview strip of the whole length. Each lane's
// solo button and name sit in a column of their own left of the time line,
// so they never cover what the mic heard; lanes that do not fit the height
// scroll. It is also where the user picks and solos tracks, seeks, scrolls
// and zooms, and fixes hits by hand (LanesHandEdits).

#include "editor/LanesHandEdits.h"
#include "shell/EditorHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QuorbleLanesView : public juce::Component,
                         public juce::SettableTooltipClient,
                         public juce::Timer,
                         private juce::ScrollBar::Listener
{
public:
    /** A clickable label drawn during the last paint. */
    struct Pill
    {
        juce::Rectangle<float> bounds;
        std::string id;
        bool solo = false; // the "S" button; false for the name label
    };

    /** One lane's level outline for the current view, one value per pixel column. */
    struct Columns
    {
        std::vector<float> heard; // the mic's level, 0..1
        std::vector<float> kept;  // the level after the gate, 0..1
    };

    explicit QuorbleLanesView (quorble::EditorHost& host);
    ~QuorbleLanesView() override;

    std::function<void (const std::string&)> onSolo;
    std::function<void (const std::string&)> onPick;

    quorble::EditorHost& host;
    quorble::Display display;
    std::string trackKey;
    std::string soloKey;
    std::vector<float> levelScale;
    std::shared_ptr<const quorble::DisplayData> levelScaleData;
    int hoverPill = -1;
    int captionKind = 0; // 0 none, 1 sensitivity, 2 tail, 3 depth or pitch, 4 clean
    juce::String caption;
    double shownPlayhead = 0.0;
    double lastSeekFrom = 0.0;
    double pendingSeek = -1.0;
    std::vector<Pill> pills;
    bool bound = false;
    double viewStart = 0.0;
    double viewSpan = 1.0;
    double totalSeconds = 1.0;
    double minSpan = 0.25;
    double minSpanCap = 1.0; // never show less than a second, or the whole length when shorter
    bool follow = true;
    bool followSuspended = false;
    bool wasPlaying = false;
    int dragMode = 0; // 0 none, 1 seeking, 2 dragging the overview window
    double dragOffset = 0.0;
    float laneScroll = 0.0f;   // how far the lanes are scrolled up, in pixels
    int nameColumn = 0;        // the width of the names' column left of the time line
    juce::ScrollBar laneBar { true };
    LanesHandEdits hands { *this };
    std::vector<Columns> columns;
    bool columnsValid = false;
    int columnsWidth = 0;
    double columnsStart = 0.0, columnsSpan = 0.0;

    //==========================================================================
    void setTrackKey (const std::string& key);
    void setSoloKey (const std::string& key);
    void setCaption (int kind, const juce::String& text);

    void takeSnapshot (const quorble::Display& d, bool isBound);
    void zoomOut();
    void zoomIn();
    void fitAll();
    void toggleFollow();

    /** The snapshot has data with at least one lane. */
    bool hasLanes() const;
    /** The lane of the track the editor's controls show (the first when
        none is named), or -1. */
    int currentLane() const;

    void timerCallback() override;
    void updatePlayhead();
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scale) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    juce::String getTooltip() override;
    /** What the name pill under pos tells of its track's guessed kind, or
        of a track that is not a drum; empty elsewhere. */
    juce::String pillTooltipAt (juce::Point<float> pos) const;
    /** A lane's name pill: its name in capitals, and "· SNARE?" after it
        while its kind is only the guess for a name that says none, or
        "· NOT A DRUM" for a track left out as no drum. */
    static juce::String pillText (const quorble::DisplayLane& lane);

    //==========================================================================
    // Where lanes and marks are.

    /** The lane under y, or -1. */
    int laneAt (float y) const;
    /** The mark of lane `lane` within 4 px of x, or -1. */
    int markAt (int lane, float x) const;
    /** The time-line second under x. */
    double timeAt (float x) const;
    /** Where time-line second t is drawn. */
    float xForTime (double t) const;
    /** The time line's seconds per pixel. */
    double secondsPerPixel() const;
    /** The time line runs from the names' column to the right edge (or to
        the lanes' scroll bar while they scroll). */
    float timeLeft() const { return (float) nameColumn; }
    float timeRight() const;
    bool inTimeLine (float x) const { return x >= timeLeft() && x <= timeRight(); }

    /** The height of each lane in this view, and where lane i is drawn now. */
    float laneHeightNow() const;
    float laneY (int index) const;
    /** Where the lanes end, above the time ruler. */
    float lanesBottom() const;
    /** How far the lanes can scroll: the lanes' height past what the view shows. */
    float maxLaneScroll() const;
    void scrollLanes (float pixels);
    /** Scrolls lane i into view. */
    void showLane (int index);

    /** Seeks the host to the time under x (only while bound). */
    void seekAt (float x);

    /** Zooms by `factor` (above 1 zooms in) keeping the time under x in place. */
    void zoomAbout (float x, double factor);

    /** Limits the span to minSpan..totalSeconds, then the start to 0..totalSeconds - span. */
    void clampView();

    /** Recomputes the per-lane reference levels when the data changed. */
    void updateLevelScale();
    /** Rebuilds the level outline of every lane unless it matches the view. */
    void updateColumns();

    //==========================================================================
    // Pure geometry and labels, shared by painting and the tests.

    /** Height of each of n lanes in a view of height h: they share it, but
        each holds at least its name (minLaneHeight); more scroll. */
    static float laneHeight (float viewHeight, int laneCount);
    /** A lane's name and solo button end 25 px below its top. */
    static constexpr float minLaneHeight = 25.0f;
    /** Top of lane i for lanes of height h. */
    static float laneTop (int index, float height) { return (float) index * (height + 6.0f); }
    /** The smallest view height that shows n lanes without scrolling. */
    static int heightForLanes (int laneCount) { return 42 + ((int) minLaneHeight + 6) * std::max (laneCount, 1); }
    /** The ruler's tick step: ticks at least 70 px apart. */
    static double rulerStep (double secondsPerPixel);
    /** The ruler's label for time t at the given tick step: 1:15, 1:02:05, 0:12.5, 0:01.25. */
    static juce::String rulerLabel (double t, double step);
    /** The 99th percentile of a level array, or 0 when empty. */
    static float percentile99 (const std::vector<float>& levels);

    /** The message drawn instead of lanes, or empty when lanes are drawn. */
    juce::String messageText() const;
    /** What an instance with no ARA host says, on this system. */
    static juce::String noAraText();

    /** The overview strip is under y. */
    bool overviewHit (float y) const;
    /** The index in `pills` of the label under pos, or -1. */
    int pillAt (juce::Point<float> pos) const;

private:
    /** The zoom buttons' zoom to a new span. */
    void zoomButton (double newSpan);
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    /** Sizes the names' column to the widest name and the scroll bar to the
        lanes, after a new snapshot or size. */
    void updateLaneLayout();
    double overviewTime (float x) const;
    void drawMessage (juce::Graphics&, const juce::String& text);
    void paintLanes (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorbleLanesView)
};
