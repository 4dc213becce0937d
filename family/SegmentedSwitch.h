#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A row of labelled segments, one of them selected: the drum picker. */
class SegmentedSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit SegmentedSwitch (juce::StringArray labels);

    /** Called with the picked index every time the user picks, also when the
        selection did not change. */
    std::function<void (int)> onPick;

    juce::StringArray labels;
    int selected = 0;
    int hover = -1;

    /** The segment under x: the whole width is split evenly between the
        labels, so the mouse maps onto every pixel even though the drawn
        segments are inset. */
    int segmentAt (int x) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    virtual void userPicked (int index);
};
