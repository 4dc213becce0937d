/*
 * Draws a zoomable time line with one lane per track, and turns mouse, wheel and key input into
 * seeks, zooms, lane scrolling, picks and solos. takeSnapshot brings in the host's data and fits
 * the view to it, and a 16 ms timer refreshes the playhead between snapshots while the host plays.
 * The visible range is viewStart and viewSpan within totalSeconds, which painting, hit tests and
 * following all share. Painting turns levels into one cached column per pixel, so code that
 * changes the data or the range clears columnsValid. Painting also rebuilds the list of clickable
 * pills, so hit tests on pills answer for the last picture drawn.
 */
#include "editor/QuorbleLanesView.h"

#include "editor/SummaryText.h"
#include "family/FamilyLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
// Level arrays hold one value per display step.
constexpr double stepSeconds = 0.01;
// At or below this a level step is silence or has no audio.
constexpr float silentDb = -150.0f;
// The outline spans this many dB below the lane's loud reference.
constexpr float outlineRangeDb = 40.0f;
// Height of the overview strip's hit area at the bottom.
constexpr float overviewHitHeight = 19.0f;
// The lanes' scroll bar, at the right edge while they scroll.
constexpr int laneBarWidth = 8;
// The names' column: its pills start this far in, and never take more of
// the width than this (a longer name is cut, its tooltip tells it whole).
constexpr float pillsLeft = 26.0f;
// In a view 600 px wide the column takes at most 210 px.
constexpr float nameColumnShare = 0.35f;
// One notch of a mouse wheel (JUCE's delta on Linux) scrolls about one lane.
constexpr float lanesPerWheelUnit = 5.0f;

// The same font measures the names for the column width and the tooltip test and draws them, so a
// change here keeps all three in step.
juce::Font nameFont() { return familyFont (10.5f, false).withExtraKerningFactor (0.1f); }

// Lays the text out as glyphs and measures the box around all of them (-1), with white space
// counted.
float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement ga;
    ga.addLineOfText (font, text, 0.0f, 0.0f);
    return ga.getBoundingBox (0, -1, true).getWidth();
}

// The cast picks JUCE's overload that takes 0 to 255, not the one that takes a float from 0 to 1;
// 0x80 is about half opaque.
juce::Colour alpha (juce::Colour c, int a) { return c.withAlpha ((juce::uint8) a); }
} // namespace

// The scroll bar starts as a hidden child; updateLaneLayout shows it once the lanes are taller
// than their area.
QuorbleLanesView::QuorbleLanesView (quorble::EditorHost& h) : host (h)
{
    // For undo and redo of hand edits (Ctrl+Z, Ctrl+Shift+Z).
    setWantsKeyboardFocus (true);
    // Without this the bar would also hide itself by its own rule, while timeRight and
    // updateLaneLayout rely on its visible flag.
    laneBar.setAutoHide (false);
    laneBar.addListener (this);
    addChildComponent (laneBar);
    startTimer (16);
}

QuorbleLanesView::~QuorbleLanesView()
{
    // The bar is a member and outlives this body, so the listener is taken off while this object
    // is still whole.
    laneBar.removeListener (this);
    stopTimer();
}

//==============================================================================
void QuorbleLanesView::setTrackKey (const std::string& key)
{
    // Emphasis only: the lanes are not scrolled to the track, which is showLane's work. An empty
    // key makes currentLane fall back to the first lane.
    trackKey = key;
    repaint();
}

void QuorbleLanesView::setSoloKey (const std::string& key)
{
    if (key == soloKey)
        return;
    soloKey = key;
    repaint();
}

// The kind chooses what paintLanes stresses on the current lane: 1 makes the kept marks larger, 2
// thickens the kept outline, 3 draws a border round the lane, and 4 enlarges the marks that are
// not kept.
void QuorbleLanesView::setCaption (int kind, const juce::String& text)
{
    if (kind == captionKind && text == caption)
        return;
    captionKind = kind;
    caption = text;
    repaint();
}

// Guards the code that reads display.data->lanes; the data pointer may be null, or the list empty.
bool QuorbleLanesView::hasLanes() const
{
    return display.data != nullptr && ! display.data->lanes.empty();
}

// An empty key means lane 0, but a key that matches no lane gives -1, so that no lane is stressed
// rather than a wrong one.
int QuorbleLanesView::currentLane() const
{
    if (! hasLanes())
        return -1;
    if (trackKey.empty())
        return 0;
    const auto& lanes = display.data->lanes;
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].id == trackKey)
            return (int) i;
    return -1;
}

// The span is limited first because the last allowed start depends on it. With 10 s in all, a span
// of 4 and a start of 8, the start becomes 6. minSpan must not exceed totalSeconds, which
// takeSnapshot ensures.
void QuorbleLanesView::clampView()
{
    viewSpan = juce::jlimit (minSpan, totalSeconds, viewSpan);
    viewStart = juce::jlimit (0.0, totalSeconds - viewSpan, viewStart);
}

void QuorbleLanesView::takeSnapshot (const quorble::Display& d, bool isBound)
{
    // Kept from before the overwrite: a different data pointer is what marks a new analysis below.
    const auto oldData = display.data;
    display = d;
    bound = isBound;

    if (hasLanes())
    {
        // At least a millisecond, because positions are later divided by totalSeconds.
        const double length = std::max (0.001, display.data->lengthSeconds);
        const bool pristine = totalSeconds <= 1.001 && viewSpan == 1.0 && viewStart == 0.0;
        // Judged against the old length, so it must come before totalSeconds changes. A view
        // showing all 10 s goes on to show all 12 s of a longer analysis, while one zoomed to 4 s
        // keeps its 4 s.
        const bool showingAll = viewSpan >= totalSeconds - 1e-9;

        totalSeconds = length;
        minSpan = std::min (length, minSpanCap);
        clampView();

        if (display.data != oldData)
        {
            // A new analysis is shown whole unless the user zoomed in.
            if (pristine || showingAll)
            {
                viewStart = 0.0;
                viewSpan = length;
            }
            else
            {
                clampView();
            }
            columnsValid = false;
        }
    }
    else if (display.data != oldData)
    {
        columnsValid = false;
    }
    // Lane count and names come with the data, so the column width and scroll range are worked out
    // again just for new data, and in resized.
    if (display.data != oldData)
        updateLaneLayout();

    // The copy above replaced the playhead with the host's own, so a seek still waiting for the
    // host has to be laid over it again.
    updatePlayhead();
    repaint();
}

// Settles which position is shown, then scrolls the view after it. After a seek the host may go on
// reporting the old place for a while, so pendingSeek (negative: none) stands in until the host
// moves. Each start of playback also ends a suspension of following.
void QuorbleLanesView::updatePlayhead()
{
    // The host's own position is noted before pendingSeek may replace it, since seekAt and the
    // test below need the real one.
    auto& ph = display.playhead;
    shownPlayhead = ph.seconds;
    const bool playing = ph.playing;

    // If the host stood at 10 s when the user clicked at 30 s, 30 is shown while it still reports
    // 10; a report of 30.02 is over 0.05 s away from 10 and ends the wait.
    if (playing && std::abs (shownPlayhead - lastSeekFrom) > 0.05)
    {
        // The host has moved since the seek began: it took the seek.
        pendingSeek = -1.0;
        if (! wasPlaying)
            followSuspended = false;
    }
    else
    {
        // While the host is stopped the wait does not end, so the playhead stays where the user
        // put it.
        if (pendingSeek >= 0.0)
        {
            ph.known = true;
            ph.seconds = pendingSeek;
        }
        if (playing && ! wasPlaying)
            followSuspended = false;
    }
    wasPlaying = playing;

    // A view that shows the whole length has nowhere to scroll, so following does nothing there.
    if (follow && playing && ! followSuspended && ph.known && viewSpan < totalSeconds - 1e-9)
    {
        // A playhead left of the view is brought back a quarter of the way in; one past 60 % is
        // held at 60 %. With a view of 0 to 10 s and the playhead at 7, the start becomes 1.
        const double p = ph.seconds;
        const double before = viewStart;
        if (p < viewStart)
            viewStart = p - 0.25 * viewSpan;
        else if (p > viewStart + 0.6 * viewSpan)
            viewStart = p - 0.6 * viewSpan;
        // Near the end the clamp stops the view, and the playhead then runs on past the 60 % point
        // to the right edge.
        clampView();
        if (viewStart != before)
            columnsValid = false;
    }
}

void QuorbleLanesView::timerCallback()
{
    // Only while the host plays: an idle editor asks nothing here.
    if (! bound || ! hasLanes() || ! display.playhead.playing)
        return;
    // This overwrites a position put in by a pending seek, so updatePlayhead has to follow before
    // the repaint. The start of playback itself is noticed through takeSnapshot, as this timer
    // returns early until then.
    display.playhead = host.playheadNow();
    updatePlayhead();
    repaint();
}

//==============================================================================
void QuorbleLanesView::zoomOut()
{
    // Dividing by 0.625 is multiplying by 1.6, the exact reverse of zoomIn: 10 s becomes 16 s and
    // then 10 s again, unless a limit cuts it.
    if (hasLanes())
        zoomButton (viewSpan / 0.625);
}

void QuorbleLanesView::zoomIn()
{
    if (hasLanes())
        zoomButton (viewSpan / 1.6);
}

void QuorbleLanesView::zoomButton (double newSpan)
{
    // About the playhead where it is in view, so that it stays where it is
    // drawn (a view zoomed about its centre lost it); else about the centre.
    const auto& ph = display.playhead;
    const bool playheadShown = ph.known && ph.seconds >= viewStart && ph.seconds <= viewStart + viewSpan;
    const double anchor = playheadShown ? ph.seconds : viewStart + viewSpan / 2.0;
    // The anchor keeps its fraction of the view. With 0 to 10 s shown and the playhead at 4, f is
    // 0.4; zooming to 6.25 s gives a start of 4 - 2.5 = 1.5, so the playhead stays at 40 %.
    const double f = playheadShown ? (anchor - viewStart) / viewSpan : 0.5;
    const double span = juce::jlimit (minSpan, totalSeconds, newSpan);
    viewStart = juce::jlimit (0.0, totalSeconds - span, anchor - f * span);
    viewSpan = span;
    columnsValid = false;
    repaint();
}

// Lifting the suspension has no effect while everything is shown, but lets the view follow again
// after the next zoom in.
void QuorbleLanesView::fitAll()
{
    viewStart = 0.0;
    viewSpan = totalSeconds;
    followSuspended = false;
    columnsValid = false;
    repaint();
}

void QuorbleLanesView::toggleFollow()
{
    // Clearing the suspension lets following act at the next playhead update, even if the user had
    // scrolled away before.
    follow = ! follow;
    followSuspended = false;
    repaint();
}

// A factor above 1 zooms in and must be positive, as the span is divided by it. The time under x
// stays under x: with 0 to 10 s shown, x in the middle and a factor of 2, the view becomes 2.5 to
// 7.5 s.
void QuorbleLanesView::zoomAbout (float x, double factor)
{
    // Over the names' column the fraction is cut to 0, so the zoom keeps the left edge of the view
    // in place.
    const double f = juce::jlimit (0.0, 1.0, (double) (x - timeLeft()) / std::max (1.0f, timeRight() - timeLeft()));
    const double anchor = viewStart + f * viewSpan;
    viewSpan = juce::jlimit (minSpan, totalSeconds, viewSpan / factor);
    viewStart = anchor - f * viewSpan;
    // Keeping the anchor can push the start before 0 or past the end, so the range is clamped
    // last.
    clampView();
    columnsValid = false;
    repaint();
}

//==============================================================================
bool QuorbleLanesView::overviewHit (float y) const
{
    // The strip is drawn 10 px high, from 14 to 4 px above the bottom edge; the hit area is
    // taller, to make it easier to grab.
    const auto h = (float) getHeight();
    return y >= h - overviewHitHeight && y <= h;
}

double QuorbleLanesView::overviewTime (float x) const
{
    // The strip spans the whole width, names' column included, so this does not use timeAt. In a
    // view 800 px wide over 40 s, x = 200 is 10 s.
    return juce::jlimit (0.0, totalSeconds, x * totalSeconds / std::max (getWidth(), 1));
}

// Gives an index into pills, not a lane number: a lane in view adds a solo and a name pill, a
// hidden one adds none. The index holds until the next paint rebuilds the list.
int QuorbleLanesView::pillAt (juce::Point<float> pos) const
{
    if (pos.y >= lanesBottom())
        return -1;
    for (size_t i = 0; i < pills.size(); ++i)
        if (pills[i].bounds.expanded (2.0f).contains (pos))
            return (int) i;
    return -1;
}

// Asks the host to move and shows the new position at once, without waiting for the host to
// confirm it.
void QuorbleLanesView::seekAt (float x)
{
    if (! bound)
        return;
    // Set for the first seek of a series alone, so that during a drag updatePlayhead goes on
    // comparing with where the host was before the drag.
    if (pendingSeek < 0.0)
        lastSeekFrom = shownPlayhead;
    // A drag that strays into the names' column seeks to the start of the view, not to times left
    // of it.
    double t = timeAt (juce::jmax (x, timeLeft()));
    t = juce::jlimit (0.0, std::max (0.0, display.data != nullptr ? display.data->lengthSeconds : 0.0), t);
    pendingSeek = t;
    host.seekTo (t);
    display.playhead.known = true;
    display.playhead.seconds = t;
    repaint();
}

// The order of the tests matters: the overview strip comes first, then the pills, then the
// right-click menu, and what is left is a seek. dragMode tells mouseDrag what was begun: 1 seeks,
// 2 moves the view by the strip, 0 nothing.
void QuorbleLanesView::mouseDown (const juce::MouseEvent& e)
{
    if (! hasLanes())
        return;
    const auto pos = e.position;
    const double w = getWidth();

    if (overviewHit (pos.y))
    {
        const double tc = overviewTime (pos.x);
        const double left = w * viewStart / totalSeconds;
        const double right = w * (viewStart + viewSpan) / totalSeconds;
        // A press outside the window in the strip first centres the view there; a press inside it
        // leaves the view where it is.
        if (pos.x < left || pos.x > right)
        {
            viewStart = tc - viewSpan / 2.0;
            clampView();
        }
        // Measured after the clamp, so the window does not jump when the drag starts. With the
        // centre at 50 s and the grip at 55, the offset is 5, and dragging to 65 puts the centre
        // at 60.
        dragOffset = tc - (viewStart + viewSpan / 2.0);
        dragMode = 2;
        // Otherwise the next playhead update during playback would pull the view away from where
        // the user is dragging it.
        followSuspended = true;
        columnsValid = false;
        repaint();
        return;
    }

    const int pill = pillAt (pos);
    if (pill >= 0)
    {
        const auto& p = pills[(size_t) pill];
        const auto id = p.id; // the callback may repaint and rebuild pills
        if (p.solo)
        {
            if (onSolo)
                onSolo (id);
        }
        else if (onPick)
        {
            onPick (id);
        }
        return;
    }

    // A right-click on a lane offers the hand edits of the mark under it,
    // or of the lane; a plain click seeks.
    if (e.mods.isPopupMenu())
    {
        const int lane = laneAt (pos.y);
        if (lane >= 0 && bound)
            hands.showMenu (lane, pos);
        return;
    }

    // The names' column is no place on the time line.
    if (pos.x < timeLeft())
        return;
    dragMode = 1;
    seekAt (pos.x);
}

void QuorbleLanesView::mouseDoubleClick (const juce::MouseEvent& e)
{
    hands.doubleClick (e.position);
}

bool QuorbleLanesView::keyPressed (const juce::KeyPress& key)
{
    // The result tells JUCE whether the key was used; on false it offers the key to the parent
    // component.
    return hands.keyPressed (key);
}

bool QuorbleLanesView::keyStateChanged (bool isKeyDown)
{
    return hands.keyStateChanged (isKeyDown);
}

juce::String QuorbleLanesView::getTooltip()
{
    // JUCE passes no position when it asks for a tooltip, so the mouse is looked up here. A pill's
    // text goes before that of the hand edits, and the text set on the component comes last.
    const auto pos = getMouseXYRelative().toFloat();
    for (const auto& tip : { pillTooltipAt (pos), hands.tooltipAt (pos) })
        if (tip.isNotEmpty())
            return tip;
    return juce::SettableTooltipClient::getTooltip();
}

juce::String QuorbleLanesView::pillTooltipAt (juce::Point<float> pos) const
{
    // A name pill whose track's kind is only a guess says so, and how to set it.
    const int pill = hasLanes() ? pillAt (pos) : -1;
    if (pill < 0 || pills[(size_t) pill].solo)
        return {};
    // The lane is found by its id, because the pill's index does not match the lane's.
    for (const auto& lane : display.data->lanes)
        if (lane.id == pills[(size_t) pill].id)
        {
            const auto name = juce::String::fromUTF8 (lane.name.c_str());
            if (lane.kindGuessed || ! quorble::isDrum (lane.settings.drum))
                return name + ": " + (lane.kindGuessed ? quorble::kindGuessedText (lane) : quorble::notADrumText (lane))
                       + ". Click the name, then pick its drum below.";
            // A name cut short in a narrow column is told whole.
            if (pills[(size_t) pill].bounds.getWidth() < textWidth (nameFont(), pillText (lane)) + 16.0f)
                return name;
        }
    return {};
}

// The gaps between lanes, the ruler and the overview strip belong to no lane and give -1.
int QuorbleLanesView::laneAt (float y) const
{
    if (! hasLanes() || overviewHit (y) || y < 0.0f || y >= lanesBottom())
        return -1;
    const int n = (int) display.data->lanes.size();
    const float h = laneHeightNow();
    for (int i = 0; i < n; ++i)
        if (y >= laneY (i) && y < laneY (i) + h)
            return i;
    return -1;
}

// Finds the nearest mark within 4 px. The reach is in pixels, so it covers less time the further
// the view is zoomed in.
int QuorbleLanesView::markAt (int lane, float x) const
{
    if (! hasLanes() || lane < 0 || lane >= (int) display.data->lanes.size() || ! inTimeLine (x))
        return -1;
    int best = -1;
    float nearest = 4.0f;
    const auto& marks = display.data->lanes[(size_t) lane].marks;
    for (size_t i = 0; i < marks.size(); ++i)
    {
        const float d = std::abs (xForTime (marks[i].seconds) - x);
        // On a tie the later mark wins, which is also the one painted on top.
        if (d <= nearest)
        {
            nearest = d;
            best = (int) i;
        }
    }
    return best;
}

double QuorbleLanesView::secondsPerPixel() const
{
    // At least one pixel is assumed, so a view too narrow for a time line does not divide by zero.
    return viewSpan / std::max (1.0f, timeRight() - timeLeft());
}

double QuorbleLanesView::timeAt (float x) const
{
    // With a start of 2 s and 10 s over 500 px, a point 250 px into the time line is 2 + 250 *
    // 0.02 = 7 s.
    return juce::jlimit (0.0, totalSeconds, viewStart + (double) (x - timeLeft()) * secondsPerPixel());
}

// The reverse of timeAt, but without limits: a time outside the view gives an x outside the time
// line, so callers test the range first.
float QuorbleLanesView::xForTime (double t) const
{
    return timeLeft() + (float) ((t - viewStart) / secondsPerPixel());
}

float QuorbleLanesView::timeRight() const
{
    // The width of the time line depends on whether the bar shows, which is why showing or hiding
    // it makes the columns stale.
    return (float) (getWidth() - (laneBar.isVisible() ? laneBarWidth + 2 : 0));
}

//==============================================================================
float QuorbleLanesView::lanesBottom() const
{
    // The 48 px kept free hold the ruler and the overview strip: a view 300 px high leaves 252 px
    // for lanes.
    return std::max ((float) getHeight(), 26.0f) - 48.0f;
}

float QuorbleLanesView::laneHeightNow() const
{
    return laneHeight (std::max ((float) getHeight(), 26.0f), hasLanes() ? (int) display.data->lanes.size() : 1);
}

// laneTop counts from the top of the whole stack of lanes; taking off the scroll gives the place
// in the view, which is negative for a lane scrolled out above.
float QuorbleLanesView::laneY (int index) const
{
    return laneTop (index, laneHeightNow()) - laneScroll;
}

// How far the foot of the last lane lies below the visible area: a stack of 500 px in an area of
// 300 can scroll by 200.
float QuorbleLanesView::maxLaneScroll() const
{
    if (! hasLanes())
        return 0.0f;
    const int n = (int) display.data->lanes.size();
    const float content = laneTop (n - 1, laneHeightNow()) + laneHeightNow();
    return std::max (0.0f, content - lanesBottom());
}

// Takes the new offset itself, not a change to it, and limits it, so callers may pass any value.
void QuorbleLanesView::scrollLanes (float pixels)
{
    const float scroll = juce::jlimit (0.0f, maxLaneScroll(), pixels);
    if (scroll == laneScroll)
        return;
    laneScroll = scroll;
    // The bar is moved without a notification, as it would otherwise call back here through
    // scrollBarMoved.
    laneBar.setCurrentRangeStart (laneScroll, juce::dontSendNotification);
    repaint();
}

// Scrolls as little as needed: a lane above the area is lined up with its top, one below with its
// bottom, and a lane in full view moves nothing.
void QuorbleLanesView::showLane (int index)
{
    const float top = laneTop (index, laneHeightNow());
    if (top < laneScroll)
        scrollLanes (top);
    else if (top + laneHeightNow() > laneScroll + lanesBottom())
        scrollLanes (top + laneHeightNow() - lanesBottom());
}

void QuorbleLanesView::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    scrollLanes ((float) newRangeStart);
}

void QuorbleLanesView::updateLaneLayout()
{
    // The names' column is as wide as the widest name needs, within its share.
    float widest = 0.0f;
    if (hasLanes())
        for (const auto& lane : display.data->lanes)
            widest = std::max (widest, textWidth (nameFont(), pillText (lane)) + 16.0f);
    // A widest pill of 100 px asks for 26 + 100 + 8 = 134 px, but a view 300 px wide allows 105,
    // so that name is cut short.
    nameColumn = hasLanes() ? (int) std::ceil (std::min (pillsLeft + widest + 8.0f, nameColumnShare * (float) getWidth())) : 0;

    const float most = maxLaneScroll();
    const bool scrolls = most > 0.0f;
    // The bar takes width from the time line, so the columns no longer fit once it comes or goes.
    if (scrolls != laneBar.isVisible())
    {
        laneBar.setVisible (scrolls);
        columnsValid = false;
    }
    laneBar.setBounds (getWidth() - laneBarWidth, 0, laneBarWidth, (int) lanesBottom());
    // The scrollable part and the visible part together make the full height, which the bar needs
    // to size its thumb.
    const float content = most + lanesBottom();
    laneBar.setRangeLimits (0.0, std::max (1.0f, content), juce::dontSendNotification);
    laneBar.setCurrentRange (laneScroll, lanesBottom(), juce::dontSendNotification);
    laneBar.setSingleStepSize (laneHeightNow() + 6.0f);
    // Fewer lanes or a taller view can lower the limit, so the old offset is passed through it
    // again once the bar has its new range.
    scrollLanes (laneScroll);
}

void QuorbleLanesView::mouseDrag (const juce::MouseEvent& e)
{
    if (! hasLanes())
        return;
    if (dragMode == 2)
    {
        const double centre = overviewTime (e.position.x) - dragOffset;
        viewStart = centre - viewSpan / 2.0;
        clampView();
        columnsValid = false;
        repaint();
    }
    else if (dragMode == 1)
    {
        // Each movement of the drag sends the host a new seek.
        seekAt (e.position.x);
    }
}

void QuorbleLanesView::mouseUp (const juce::MouseEvent&)
{
    // Ends the drag alone; a seek still pending stays until updatePlayhead sees the host move.
    dragMode = 0;
}

void QuorbleLanesView::mouseMove (const juce::MouseEvent& e)
{
    // Repaints when the pill under the mouse changes, not at each movement, since paintLanes
    // compares this index with the pills as it draws them.
    const int now = pillAt (e.position);
    setMouseCursor (now >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (now != hoverPill)
    {
        hoverPill = now;
        repaint();
    }
}

void QuorbleLanesView::mouseExit (const juce::MouseEvent&)
{
    if (hoverPill != -1)
    {
        hoverPill = -1;
        repaint();
    }
}

void QuorbleLanesView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! hasLanes())
        return;
    // Over the names, or with Shift, the wheel goes through the lanes.
    if (maxLaneScroll() > 0.0f && (e.position.x < timeLeft() || e.mods.isShiftDown()))
    {
        // The axis that moved further counts, as some systems report a wheel turned with Shift as
        // a sideways scroll.
        const float d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
        // A delta of 0.2 moves by 0.2 * 5 = 1 lane with its 6 px gap.
        scrollLanes (laneScroll - d * lanesPerWheelUnit * (laneHeightNow() + 6.0f));
        return;
    }
    if (e.mods.isCommandDown() || e.mods.isCtrlDown())
    {
        // The exponential makes equal turns up and down cancel out; a delta of 0.2 zooms in by
        // about 1.49.
        zoomAbout (e.position.x, std::exp (2.0 * wheel.deltaY));
        return;
    }
    const double d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    // A delta of 1 moves half a view, so 0.2 moves a 10 s view by 1 s, to earlier times when
    // positive.
    viewStart -= 0.5 * d * viewSpan;
    clampView();
    // As with the overview strip, following waits after a scroll by hand, or playback would undo
    // it.
    followSuspended = true;
    columnsValid = false;
    repaint();
}

void QuorbleLanesView::mouseMagnify (const juce::MouseEvent& e, float scale)
{
    // A scale of zero or less would turn the division in zoomAbout into an infinite or negative
    // span.
    if (! hasLanes() || scale <= 0.0f)
        return;
    zoomAbout (e.position.x, scale);
}

void QuorbleLanesView::resized()
{
    columnsValid = false;
    // The width limits the names' column and the height sets how tall the lanes are, so both can
    // change whether the lanes scroll.
    updateLaneLayout();
}

//==============================================================================
float QuorbleLanesView::laneHeight (float viewHeight, int laneCount)
{
    const int n = std::max (laneCount, 1);
    // Shares out what the ruler, the strip and a 6 px gap per lane leave: 4 lanes in 400 px get
    // (400 - 42 - 24) / 4 = 83.5 px. Once minLaneHeight takes over, the stack outgrows the view
    // and scrolls. The 42 and one gap make the 48 that lanesBottom keeps free, so change them
    // together.
    return std::max (minLaneHeight, (viewHeight - 42.0f - 6.0f * (float) n) / (float) n);
}

// Picks the smallest step whose ticks stand at least 70 px apart, the width of a label's box. At
// 0.02 s per pixel that needs 1.4 s, so the step is 2 s.
double QuorbleLanesView::rulerStep (double secondsPerPixel)
{
    static const double steps[] = { 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600 };
    for (double step : steps)
        if (step >= 70.0 * secondsPerPixel)
            return step;
    return 7200.0;
}

// Rounds to whole units first and splits afterwards, so a value just short of a minute carries
// over to 1:00 and does not read 0:60. For t = 83.25 and a step of 0.05, v is 8325, q is 83 and r
// is 25, which gives 1:23.25.
juce::String QuorbleLanesView::rulerLabel (double t, double step)
{
    const long long units = step < 0.1 ? 100 : (step < 1.0 ? 10 : 1);
    const long long v = std::llround (t * (double) units);
    const long long q = v / units;
    const long long r = v % units;
    const int hours = (int) (q / 3600), minutes = (int) ((q / 60) % 60), seconds = (int) (q % 60);

    char text[48];
    if (hours > 0)
        std::snprintf (text, sizeof (text), "%d:%02d:%02d", hours, minutes, seconds);
    else
        std::snprintf (text, sizeof (text), "%d:%02d", minutes, seconds);
    juce::String label (text);
    if (step < 0.1)
        label += juce::String::formatted (".%02d", (int) r);
    else if (step < 1.0)
        label += juce::String::formatted (".%d", (int) r);
    return label;
}

// A lane's loud reference, taken near the top rather than at the peak so that a few very loud
// steps do not shrink the rest. For 250 values k is 247, with two values above it; k stays below
// the size for any list that is not empty.
float QuorbleLanesView::percentile99 (const std::vector<float>& levels)
{
    if (levels.empty())
        return 0.0f;
    auto copy = levels;
    const auto k = (size_t) std::floor (0.99 * (double) copy.size());
    // Puts just the k-th value in its sorted place, which is cheaper than a full sort. It reorders
    // its input, hence the copy.
    std::nth_element (copy.begin(), copy.begin() + (std::ptrdiff_t) k, copy.end());
    return copy[k];
}

//==============================================================================
void QuorbleLanesView::updateLevelScale()
{
    // Depends on the data alone, so scrolling and zooming reuse it. Lanes without levels keep 0,
    // which updateColumns does not read as it skips them.
    const auto& lanes = display.data->lanes;
    if (levelScale.size() == lanes.size() && levelScaleData == display.data)
        return;
    levelScale.assign (lanes.size(), 0.0f);
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].hasLevels && ! lanes[i].levels.empty())
            levelScale[i] = percentile99 (lanes[i].levels);
    levelScaleData = display.data;
}

// Fills, for each lane and pixel, the height of the outline heard by the mic and of the one kept
// after the gate, both from 0 to 1. A call with nothing changed returns at once, so painting can
// call it each time.
void QuorbleLanesView::updateColumns()
{
    // One column per pixel of the time line.
    const int w = std::max (0, (int) (timeRight() - timeLeft()));
    if (columnsValid && columnsWidth == w && columnsStart == viewStart && columnsSpan == viewSpan)
        return;
    columnsValid = true;
    columnsWidth = w;
    columnsStart = viewStart;
    columnsSpan = viewSpan;

    const auto& lanes = display.data->lanes;
    const size_t width = (size_t) std::max (w, 0);
    // Zero draws nothing, so lanes and pixels skipped below stay blank.
    columns.assign (lanes.size(), Columns { std::vector<float> (width, 0.0f), std::vector<float> (width, 0.0f) });
    if (w <= 0)
        return;

    updateLevelScale();
    const double s = secondsPerPixel();

    for (size_t li = 0; li < lanes.size(); ++li)
    {
        const auto& lane = lanes[li];
        if (! lane.hasLevels || lane.levels.empty())
            continue;
        const auto& lvl = lane.levels;
        const auto n = (long long) lvl.size();
        // With a loud reference of -10 dB the floor is -50, so a level of -30 dB is drawn at half
        // height.
        const float floorDb = levelScale[li] - outlineRangeDb;
        // A track that is not a drum is not gated: only what its mic hears.
        const bool gated = quorble::isDrum (lane.settings.drum);
        // For a track that is not a drum, -200 dB pushes the kept outline below the floor, so it
        // vanishes. Steps past the end of gateDb count as a gain of 0 dB, that is, as kept whole.
        auto gain = [&] (long long k) { return ! gated ? -200.0f : k < (long long) lane.gateDb.size() ? lane.gateDb[(size_t) k] : 0.0f; };
        auto scaled = [&] (float db) { return juce::jlimit (0.0f, 1.0f, (db - floorDb) / outlineRangeDb); };

        for (int px = 0; px < w; ++px)
        {
            const double t0 = viewStart + px * s - lane.startSeconds;
            const long long i0 = std::max (0LL, (long long) std::floor (t0 / stepSeconds));
            // Takes in at least one step, so a pixel shorter than a step still has a value, and
            // stops at the end of the levels.
            const long long i1 = std::min (n, std::max (i0 + 1, (long long) std::floor ((t0 + s) / stepSeconds)));

            float heard = 0.0f, kept = 0.0f;
            // Both neighbours must hold sound, as a line drawn towards a silent step would show a
            // slope that is not in the audio.
            if (i0 + 1 < n && i1 - i0 <= 1 && s < stepSeconds && lvl[(size_t) i0] > silentDb
                && lvl[(size_t) (i0 + 1)] > silentDb)
            {
                // Zoomed in past one pixel per step: interpolate between steps.
                const float f = (float) juce::jlimit (0.0, 1.0, (t0 + s / 2.0) / stepSeconds - (double) i0);
                const float a = lvl[(size_t) i0], b = lvl[(size_t) (i0 + 1)];
                heard = a + f * (b - a);
                const float ka = a + gain (i0), kb = b + gain (i0 + 1);
                kept = ka + f * (kb - ka);
            }
            else if (i1 > i0)
            {
                // Zoomed out, a pixel shows its loudest step, so a short hit is not lost. The gain
                // is added step by step: with -10 dB gated by -60 and -20 dB left alone, heard is
                // -10 and kept is -20.
                heard = kept = -200.0f;
                for (long long k = i0; k < i1; ++k)
                {
                    heard = std::max (heard, lvl[(size_t) k]);
                    kept = std::max (kept, lvl[(size_t) k] + gain (k));
                }
            }
            else
            {
                continue;
            }

            if (heard <= silentDb)
                continue;
            columns[li].heard[(size_t) px] = scaled (heard);
            columns[li].kept[(size_t) px] = scaled (kept);
        }
    }
}

//==============================================================================
juce::String QuorbleLanesView::pillText (const quorble::DisplayLane& lane)
{
    const auto name = juce::String::fromUTF8 (lane.name.c_str()).toUpperCase();
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    if (! quorble::isDrum (lane.settings.drum))
        return name + dot + "NOT A DRUM";
    if (! lane.kindGuessed)
        return name;
    return name + dot + juce::String (quorble::drumWord (lane.settings.drum)).toUpperCase() + "?";
}

juce::String QuorbleLanesView::noAraText()
{
#if JUCE_MAC
    return "Not connected to the host's audio.\nquorble needs a host that supports ARA (in Logic, run Logic in Rosetta).";
#else
    // Most Linux hosts have no ARA: say what the user can do instead, with
    // what is installed beside the plug-in.
    return "Not connected to the host's audio: this host has no ARA, so Hushling cannot hear the song and lets the "
           "sound through untouched.\nOpen the drum tracks in the Hushling app, or gate them with `hushling gate`; "
           "both are installed beside this plug-in.";
#endif
}

// An empty result is what lets paint go on to paintLanes, which reads the data without a check of
// its own. Being unbound comes first, so its message shows even when lanes from an earlier
// snapshot are still held.
juce::String QuorbleLanesView::messageText() const
{
    if (! bound)
        return noAraText();
    if (hasLanes())
        return {};
    if (display.tracks > 0)
        return display.analysing ? "Finding the hits..." : "Reading the audio...";
    return "Put Hushling on each drum mic's track, then select a clip and press play.";
}

void QuorbleLanesView::drawMessage (juce::Graphics& g, const juce::String& text)
{
    const auto p = familyPalette (*this);
    g.setColour (p.textMuted);
    g.setFont (familyFont (12.5f, true));
    // Keeps 30 px free at each side; a very narrow view gets an empty area, not a negative width.
    const juce::Rectangle<int> area (30, 0, std::max (0, getWidth() - 60), getHeight());
    g.drawFittedText (text, area, juce::Justification::centred, 4);
}

void QuorbleLanesView::paint (juce::Graphics& g)
{
    const auto message = messageText();
    if (message.isNotEmpty())
    {
        drawMessage (g, message);
        return;
    }
    paintLanes (g);
}

// Needs at least one lane. Draws from back to front, and for each lane adds its solo pill and then
// its name pill to the list that pillAt searches.
void QuorbleLanesView::paintLanes (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    const float w = (float) getWidth();
    const float realH = (float) getHeight();
    const float h2 = std::max (realH, 26.0f);
    const float left = timeLeft(), right = timeRight();

    // Has to come before the drawing, which reads the columns and their width.
    updateColumns();
    pills.clear();
    laneBar.setColour (juce::ScrollBar::thumbColourId, alpha (p.textMuted, 0x80));
    laneBar.setColour (juce::ScrollBar::trackColourId, alpha (p.track, 0x59));

    const auto& lanes = display.data->lanes;
    const int n = (int) lanes.size();
    const float h = laneHeightNow();
    const float bottom = lanesBottom();
    const auto& ph = display.playhead;

    // The lane the caption and the emphasis are about.
    const int current = currentLane();

    const auto names = nameFont();
    const auto chipFont = familyFont (10.5f, false).withExtraKerningFactor (0.05f);

    // Lanes scrolled out of view are not drawn; those cut by the ruler are
    // cut there.
    g.saveState();
    g.reduceClipRegion (0, 0, getWidth(), (int) bottom);
    for (int i = 0; i < n; ++i)
    {
        const auto& lane = lanes[(size_t) i];
        const float y = laneY (i);
        // A lane out of view leaves no pills behind, so it cannot be clicked through the ruler.
        if (y + h <= 0.0f || y >= bottom)
            continue;
        const bool isCurrent = i == current;
        const juce::Rectangle<float> laneRect (0.0f, y, w, h);
        const juce::Rectangle<float> timeRect (left, y, std::max (0.0f, right - left), h);

        g.setColour (alpha (p.track, 0x59));
        g.fillRoundedRectangle (laneRect, 8.0f);

        if (! lane.hasLevels)
        {
            g.setColour (p.textMuted);
            g.setFont (familyFont (12.0f, true));
            g.drawText (lane.message, timeRect, juce::Justification::centred, true);
        }
        else if ((size_t) i < columns.size())
        {
            const auto& col = columns[(size_t) i];
            // In a lane 84 px high the outline reaches 35 px either side of a centre at 46, so
            // from 11 to 81; the space above is for the small marks.
            const float amp = h / 2.0f - 7.0f;
            const float cy = y + h / 2.0f + 4.0f;
            const float keptWidth = isCurrent && captionKind == 2 ? 2.5f : 1.0f;
            const int count = std::min (columnsWidth, (int) col.heard.size());
            const auto faint = alpha (p.textMuted, 0x47);
            for (int px = 0; px < count; ++px)
            {
                const float x = left + (float) px + 0.5f;
                const float a = col.heard[(size_t) px] * amp;
                if (a > 0.0f)
                {
                    g.setColour (faint);
                    g.drawLine (x, cy - a, x, cy + a, 1.0f);
                }
                // Drawn over the faint line, so what stays visible of that line is what the gate
                // takes away.
                const float k = col.kept[(size_t) px] * amp;
                if (k > 0.0f)
                {
                    g.setColour (p.accent);
                    g.drawLine (x, cy - k, x, cy + k, keptWidth);
                }
            }

            // Where a clip of the track begins or ends inside the time line
            // (a cut, a moved or comped clip): a faint edge.
            g.setColour (alpha (p.textMuted, 0x40));
            for (const auto& clip : lane.clips)
                for (const double edge : { clip.first, clip.second })
                    if (edge > 1e-9 && edge < display.data->lengthSeconds - 1e-9 && edge >= viewStart && edge <= viewStart + viewSpan)
                    {
                        const float x = xForTime (edge);
                        g.drawLine (x, y + 10.0f, x, y + h - 4.0f, 1.0f);
                    }

            for (const auto& mark : lane.marks)
            {
                // xForTime sets no limits, and a mark before the view would otherwise land on the
                // names' column.
                if (mark.seconds < viewStart || mark.seconds > viewStart + viewSpan)
                    continue;
                const float x = xForTime (mark.seconds);
                // A mark decided by hand has an outline of its own.
                if (mark.hand != quorble::handNone)
                {
                    g.setColour (p.text);
                    g.drawRect (x - 3.0f, y + 1.0f, 6.0f, 10.0f, 1.0f);
                }
                if (mark.kind == quorble::kept)
                {
                    g.setColour (p.accent);
                    if (isCurrent && captionKind == 1)
                        g.fillRect (x - 1.5f, y + 2.0f, 3.0f, 14.0f);
                    else
                        g.fillRect (x - 0.75f, y + 2.0f, 1.5f, 6.0f);
                }
                else if (isCurrent && captionKind == 4)
                {
                    g.setColour (p.text);
                    g.fillRect (x - 1.5f, y + 2.0f, 3.0f, 14.0f);
                }
                else
                {
                    g.setColour (alpha (p.textMuted, 0xcc));
                    g.fillRect (x - 0.5f, y + 2.0f, 1.0f, 4.0f);
                }
            }
        }

        if (isCurrent && captionKind == 3)
        {
            g.setColour (p.accent);
            g.drawRoundedRectangle (1.0f, y + 1.0f, w - 2.0f, h - 2.0f, 8.0f, 2.5f);
        }

        if (isCurrent && caption.isNotEmpty())
        {
            const float cw = chipFont.getStringWidthFloat (caption) + 12.0f;
            const juce::Rectangle<float> chip (right - 8.0f - cw, y + 9.5f, cw, 15.0f);
            // Nearly opaque, so the caption stays readable over the outline and marks already
            // drawn there.
            g.setColour (alpha (p.panel, 0xeb));
            g.fillRoundedRectangle (chip, 7.5f);
            g.setColour (p.accent);
            g.setFont (chipFont);
            g.drawText (caption, chip, juce::Justification::centred, false);
        }

        // A pill cut by the ruler is drawn, but only a whole one is clicked.
        const bool wholeInView = y + 9.0f >= 0.0f && y + 25.0f <= bottom;

        // The solo button.
        {
            const bool soloed = ! soloKey.empty() && soloKey == lane.id;
            // The size of the list is the index this pill is about to get, which is what mouseMove
            // stored for the same pill from the last paint.
            const bool hovered = wholeInView && hoverPill == (int) pills.size();
            const juce::Rectangle<float> box (6.0f, y + 9.0f, 16.0f, 16.0f);
            g.setColour (soloed ? p.accent : (hovered ? p.raised : p.panel));
            g.fillEllipse (box);
            g.setColour (soloed ? p.accent : alpha (p.textMuted, 0x99));
            g.drawEllipse (6.5f, y + 9.5f, 15.0f, 15.0f, 1.0f);
            g.setColour (soloed ? p.onAccent : p.text);
            g.setFont (familyFont (10.0f, false));
            g.drawText ("S", box, juce::Justification::centred, false);
            if (wholeInView)
                pills.push_back ({ box, lane.id, true });
        }

        // The name label, which picks the track: in the names' column, cut
        // short (with an ellipsis) when the column is narrower than the name.
        {
            const auto name = pillText (lane);
            // The text plus 8 px at each side, cut to the room in the column but at least 16 px.
            const float nw = std::min (textWidth (names, name) + 16.0f, std::max (16.0f, left - pillsLeft - 6.0f));
            const juce::Rectangle<float> box (pillsLeft, y + 9.0f, nw, 16.0f);
            // Unlike the outer current, this needs a key that matches: with an empty key the first
            // lane gets the caption, but no name is highlighted.
            const bool current = ! trackKey.empty() && trackKey == lane.id;
            const bool hovered = wholeInView && hoverPill == (int) pills.size();
            g.setColour (current ? p.accent : (hovered ? p.raised : p.panel));
            g.fillRoundedRectangle (box, 8.0f);
            g.setColour (current ? p.accent : alpha (p.textMuted, 0x99));
            g.drawRoundedRectangle (pillsLeft + 0.5f, y + 9.5f, std::max (nw - 1.0f, 0.0f), 15.0f, 8.0f, 1.0f);
            g.setColour (current ? p.onAccent : p.text);
            g.setFont (names);
            g.drawText (name, box.reduced (4.0f, 0.0f), juce::Justification::centred, true);
            if (wholeInView)
                pills.push_back ({ box, lane.id, false });
        }
    }
    g.restoreState();

    // The time ruler below the lanes.
    {
        const double step = rulerStep (secondsPerPixel());
        g.setFont (familyFont (10.0f, true));
        const double end = viewStart + viewSpan;
        // The first tick is the first multiple of the step in view: a start of 3.2 s with a step
        // of 2 gives k = 2, so 4 s. Working out each tick as k * step avoids adding up rounding
        // errors.
        const auto first = (long long) std::ceil (viewStart / step);
        for (long long k = first;; ++k)
        {
            const double t = (double) k * step;
            if (t > end)
                break;
            const float x = xForTime (t);
            g.setColour (alpha (p.textMuted, 0x80));
            g.drawLine (x, h2 - 46.0f, x, h2 - 40.0f, 1.0f);
            g.setColour (p.textMuted);
            g.drawText (rulerLabel (t, step), juce::Rectangle<float> (x + 3.0f, h2 - 47.0f, 70.0f, 14.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    // The playhead is fainter while its position is not marked as fresh.
    const auto playheadColour = alpha (p.text, ph.fresh ? 0xd9 : 0x66);
    if (ph.known && ph.seconds >= viewStart && ph.seconds <= viewStart + viewSpan)
    {
        const float x = xForTime (ph.seconds);
        g.setColour (playheadColour);
        g.drawLine (x, 0.0f, x, bottom, 1.5f);
    }

    // The overview strip of the whole length uses the real height and width.
    g.setColour (alpha (p.track, 0x99));
    g.fillRoundedRectangle (0.0f, realH - 14.0f, w, 10.0f, 5.0f);
    // The window's edges use the same scale over the full width as mouseDown, so the drawn window
    // is the one that can be grabbed.
    const float x0 = (float) (w * viewStart / totalSeconds);
    const float x1 = (float) (w * (viewStart + viewSpan) / totalSeconds);
    g.setColour (alpha (p.accent, 0x59));
    // At least 6 px wide, so a close zoom into a long song still leaves a window to see.
    g.fillRoundedRectangle (x0, realH - 14.0f, std::max (x1 - x0, 6.0f), 10.0f, 5.0f);
    // The strip covers the whole length, so the playhead is shown here even when it lies outside
    // the zoomed view.
    if (ph.known)
    {
        const float x = (float) (w * ph.seconds / totalSeconds);
        g.setColour (playheadColour);
        g.drawLine (x, realH - 14.0f, x, realH - 4.0f, 1.5f);
    }
}
