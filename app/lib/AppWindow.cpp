#include "app/lib/AppWindow.h"

#include "editor/QuorbleEditorContent.h"
#include "shell/PluginProcessor.h"
#include "shell/UserFolders.h"
#include "shell/UserOptions.h"
#include "tool/lib/ProjectFile.h"

#include <cmath>
#include <sstream>

namespace hushlingapp
{
namespace
{
juce::String timeText (double seconds)
{
    seconds = std::max (0.0, seconds);
    const int minutes = (int) (seconds / 60.0);
    return juce::String (minutes) + ":" + juce::String (seconds - 60.0 * minutes, 3).paddedLeft ('0', 6);
}


enum MenuItem
{
    newItem = 1,
    openItem,
    saveItem,
    saveAsItem,
    exportItem,
    closeItem,
    audioItem,
    quitItem,
    aboutItem,
    removeTrackItem = 1000   // + the track's index
};

/** The keys of the app, as the About box and the man page tell them. */
const char* const keysText = "Space plays and stops, Home returns to the start. Ctrl+N new, Ctrl+O open, Ctrl+S save "
                             "the project, Ctrl+E export, Ctrl+W close, Ctrl+Q quit. In the lanes: scroll to move, "
                             "Ctrl+scroll to zoom.";

/** Centres a dialog that has just opened over the window, on the window's
    screen. Left to itself, a window manager puts a new window where its own
    rule says (a corner, the middle of the screen), and JUCE's chooser
    centres on whichever window was last active. The dialog is moved there
    in two steps because JUCE passes a place on to the window manager only
    when it changes: the last step goes as the place the dialog asks for. */
void placeOver (juce::Component& dialog, const juce::Component& owner)
{
    const auto window = owner.getScreenBounds();
    auto bounds = dialog.getBounds().withCentre (window.getCentre());
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window))
        bounds = bounds.constrainedWithin (display->userArea.reduced (12));
    dialog.setBounds (bounds.translated (1, 0));
    dialog.setBounds (bounds);
}

/** JUCE's own file chooser, not the system's (zenity, kdialog): the Open
    chooser picks files and folders alike, which the system's offers only one
    at a time; it takes the theme; and it opens over the window. */
constexpr bool useOwnChooser = false;

/** A width that holds the text in the font, with room around it. */
int widthFor (const juce::String& text, const juce::Font& font, int padding)
{
    return juce::roundToInt (std::ceil (font.getStringWidthFloat (text))) + padding;
}
} // namespace

juce::File recoveryFile()
{
    return userfolders::stateHome().getChildFile ("Hushling/Recovered.hushling");
}

std::unique_ptr<juce::PropertiesFile> openAppSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Hushling";
    options.filenameSuffix = ".settings";
    options.folderName = "Hushling";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const auto file = userfolders::configHome().getChildFile ("Hushling").getChildFile ("Hushling.settings");
    file.getParentDirectory().createDirectory();
    return std::make_unique<juce::PropertiesFile> (file, options);
}

juce::String openAudioDevice (juce::AudioDeviceManager& devices, juce::PropertiesFile& settings)
{
    const auto saved = settings.getXmlValue ("audio");
    auto error = devices.initialise (0, 2, saved.get(), true);

    // Nothing chosen yet: a running JACK server is where the user wants sound.
    if (saved == nullptr)
        for (auto* type : devices.getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
            {
                type->scanForDevices();
                if (! type->getDeviceNames (false).isEmpty())
                {
                    devices.setCurrentAudioDeviceType ("JACK", true);
                    error = {};
                }
            }

    if (devices.getCurrentAudioDevice() == nullptr)
        return error.isNotEmpty() ? error : juce::String ("no audio device could be opened");
    return {};
}

//==============================================================================
void BarLook::drawMenuBarBackground (juce::Graphics&, int, int, bool, juce::MenuBarComponent&)
{
    // The bar behind it is painted by the window.
}

void BarLook::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText, bool isMouseOverItem,
                               bool isMenuOpen, bool, juce::MenuBarComponent&)
{
    const auto& p = getPalette();
    const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (1.0f);
    if (isMenuOpen || isMouseOverItem)
    {
        g.setColour (family::withOpacity (p.accent, isMenuOpen ? 0.25f : 0.15f));
        family::fillPill (g, r);
    }
    g.setColour (p.text);
    g.setFont (familyFont (14.0f, false));
    g.drawText (itemText, r, juce::Justification::centred, false);
}

juce::Font BarLook::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return familyFont (14.0f, false);
}

void BarLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& text)
{
    const auto& p = getPalette();
    g.fillAll (p.panel);
    g.setColour (p.track);
    g.drawRect (alert.getLocalBounds(), 1);
    text.draw (g, textArea.toFloat());
}

void BarLook::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress,
                               const juce::String& textToShow)
{
    const auto& p = getPalette();
    const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (1.0f);
    g.setColour (p.well);
    family::fillPill (g, r);
    if (progress > 0.0)
    {
        g.setColour (p.accent);
        family::fillPill (g, r.withWidth (juce::jmax (r.getHeight(), r.getWidth() * (float) juce::jmin (1.0, progress))));
    }
    g.setColour (p.text);
    g.setFont (familyFont (12.0f, false));
    g.drawText (textToShow, r, juce::Justification::centred, false);
}

void BarLook::setTheme (bool dark)
{
    // JUCE's own windows (file choosers, alerts, menus, lists, text boxes)
    // take their colours from a scheme: made from the palette, every one of
    // them follows the theme. The editor's own colours go on top.
    const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();
    // A chosen row or menu item: the accent as a tint under the theme's own
    // text, which stays readable where white on the accent would not.
    const auto chosen = p.panel.overlaidWith (p.accent.withAlpha (0.35f));
    setColourScheme ({ p.panel, p.background, p.panel, p.track, p.text, p.accent, p.text, chosen, p.text });
    setDark (dark);
    const std::pair<int, juce::Colour> colours[] = {
        { juce::AlertWindow::backgroundColourId, p.panel },
        { juce::AlertWindow::textColourId, p.text },
        { juce::AlertWindow::outlineColourId, p.track },
        { juce::ResizableWindow::backgroundColourId, p.panel },
        { juce::DocumentWindow::textColourId, p.text },
        { juce::Label::textColourId, p.text },
        { juce::TextEditor::backgroundColourId, p.raised },
        { juce::TextEditor::outlineColourId, p.track },
        { juce::TextEditor::focusedOutlineColourId, p.accent },
        { juce::FileBrowserComponent::filenameBoxTextColourId, p.text },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, p.raised },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, p.text },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, p.raised },
        { juce::FileChooserDialogBox::titleTextColourId, p.text },
        { juce::DirectoryContentsDisplayComponent::textColourId, p.text },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, chosen },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, p.text },
        { juce::ListBox::backgroundColourId, p.raised },
        { juce::ListBox::textColourId, p.text },
        { juce::PopupMenu::backgroundColourId, p.panel },
        { juce::PopupMenu::textColourId, p.text },
        { juce::PopupMenu::headerTextColourId, p.textMuted },
        { juce::PopupMenu::highlightedBackgroundColourId, chosen },
        { juce::PopupMenu::highlightedTextColourId, p.text },
        { juce::ComboBox::backgroundColourId, p.raised },
        { juce::ComboBox::textColourId, p.text },
        { juce::ComboBox::outlineColourId, p.track },
        { juce::ComboBox::arrowColourId, p.textMuted },
    };
    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

//==============================================================================
Banner::Banner()
{
    close.setWantsKeyboardFocus (false);
    close.setTooltip ("Close this message");
    close.onClick = [this] { hide(); if (onClose != nullptr) onClose(); };
    addAndMakeVisible (close);
}

void Banner::show (Kind k, const juce::String& t)
{
    kind = k;
    text = t;
    setVisible (true);
    repaint();
}

void Banner::hide()
{
    text = {};
    setVisible (false);
}

void Banner::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    const auto colour = kind == Kind::error ? p.danger : kind == Kind::warning ? juce::Colour (0xffd89b2b) : p.accent;
    g.fillAll (colour);
    g.setColour (p.onAccent);
    g.setFont (familyFont (13.0f, false));
    g.drawFittedText (text, getLocalBounds().reduced (10, 0).withTrimmedRight (28), juce::Justification::centredLeft, 1, 0.8f);
}

void Banner::resized()
{
    close.setBounds (getLocalBounds().removeFromRight (getHeight()).reduced (4));
}

//==============================================================================
OutputMeter::OutputMeter()
{
    setTooltip ("The loudest the playback gets. The light turns red when it went over full scale; click it to clear it.");
}

void OutputMeter::show (float peak, bool clipped, double seconds)
{
    // Peaks show at once and fall back at 24 dB a second, as meters do.
    const auto db = juce::Decibels::gainToDecibels (peak, floorDb);
    levelDb = std::max (db, std::max (floorDb, levelDb - (float) (24.0 * seconds)));
    if (clip != clipped)
    {
        clip = clipped;
        repaint();
    }
    repaint();
}

void OutputMeter::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    auto r = getLocalBounds().toFloat();
    const auto light = r.removeFromRight (r.getHeight()).reduced (r.getHeight() * 0.22f);
    r.removeFromRight (4.0f);
    const auto bar = r.withSizeKeepingCentre (r.getWidth(), 8.0f);
    g.setColour (p.well);
    family::fillPill (g, bar);
    const float fraction = juce::jlimit (0.0f, 1.0f, (levelDb - floorDb) / -floorDb);
    if (fraction > 0.0f)
    {
        g.setColour (levelDb > -3.0f ? juce::Colour (0xffd89b2b) : p.good);
        family::fillPill (g, bar.withWidth (std::max (bar.getHeight(), bar.getWidth() * fraction)));
    }
    g.setColour (clip ? p.danger : p.track);
    g.fillEllipse (light);
}

void OutputMeter::mouseDown (const juce::MouseEvent&)
{
    if (onClearClip != nullptr)
        onClearClip();
    clip = false;
    repaint();
}

//==============================================================================
AboutPanel::AboutPanel()
{
    text << "Hushling " << JucePlugin_VersionString << "\n"
         << "Orrinax Audio\n\n"
         << "Gates the close-mic tracks of a multitrack drum recording: every mic a lane, each drum's hits kept "
            "and the other drums' bleed turned down.\n\n"
         << keysText << "\n\n"
         << "Distributed under the GNU General Public License, version 3. The licenses of what it is built "
            "with (JUCE, the ARA SDK, the VST3 and LV2 SDKs) are in /usr/share/doc/hushling/copyright.";
    close.setWantsKeyboardFocus (false);
    close.onClick = [this] {
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState (0);
    };
    addAndMakeVisible (close);
    setSize (440, 370);
}

void AboutPanel::resized()
{
    close.setBounds (getLocalBounds().reduced (24, 16).removeFromBottom (28).removeFromRight (90));
}

void AboutPanel::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    const bool dark = p.background == FamilyPalette::dark().background;
    g.fillAll (p.panel);
    {
        // The mark, three times the size the editor's header draws it.
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::translation (-30.0f, -20.0f).scaled (3.0f).translated (24.0f, 20.0f));
        family::drawMark (g, p, dark);
    }
    auto r = getLocalBounds().reduced (24, 20);
    auto header = r.removeFromTop (72).withTrimmedLeft (72);
    g.setColour (p.text);
    g.setFont (familyFont (26.0f, true).withExtraKerningFactor (0.1f));
    g.drawText ("hushling", header.removeFromTop (34), juce::Justification::bottomLeft, false);
    g.setColour (p.textMuted);
    g.setFont (familyFont (13.0f, false));
    g.drawText (juce::String ("version ") + JucePlugin_VersionString + ", orrinax audio", header.removeFromTop (22),
                juce::Justification::centredLeft, false);
    r.removeFromTop (12);
    r.removeFromBottom (40);   // the Close button's row
    g.setColour (p.text);
    g.setFont (familyFont (13.0f, false));
    g.drawFittedText (text.fromFirstOccurrenceOf ("\n\n", false, false), r, juce::Justification::topLeft, 16, 1.0f);
}

//==============================================================================
ExportPanel::ExportPanel()
{
    for (auto* c : std::initializer_list<juce::Component*> { &folder, &choose, &hits, &midi, &start, &cancel, &bar, &stageLabel })
        addAndMakeVisible (c);
    for (auto* b : std::initializer_list<juce::Button*> { &choose, &hits, &midi, &start, &cancel })
        b->setWantsKeyboardFocus (false);
    choose.getProperties().set ("quiet", true);
    cancel.getProperties().set ("quiet", true);
    folder.setTooltip ("The folder the gated tracks go into; files of the same names there are replaced.");
    stageLabel.setJustificationType (juce::Justification::centredLeft);
    setInterceptsMouseClicks (true, true);
    setRunning (false);
}

void ExportPanel::setRunning (bool r)
{
    running = r;
    folder.setEnabled (! r);
    choose.setEnabled (! r);
    hits.setEnabled (! r);
    midi.setEnabled (! r);
    start.setVisible (! r);
    bar.setVisible (r);
    stageLabel.setVisible (r);
    if (r)
    {
        fraction = 0.0;
        progressShown = 0.0;
        cancelRequested = false;
        setStage ("starting");
        startTimerHz (20);
    }
    else
        stopTimer();
}

void ExportPanel::setStage (const juce::String& stage)
{
    const juce::ScopedLock lock (stageLock);
    stageText = stage;
}

void ExportPanel::timerCallback()
{
    progressShown = fraction.load();
    const juce::ScopedLock lock (stageLock);
    stageLabel.setText (stageText, juce::dontSendNotification);
}

juce::Rectangle<int> ExportPanel::panelBounds() const
{
    return getLocalBounds().withSizeKeepingCentre (std::min (520, getWidth() - 20), 210);
}

void ExportPanel::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    g.fillAll (juce::Colours::black.withAlpha (0.35f));
    const auto r = panelBounds().toFloat();
    g.setColour (p.panel);
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (p.track);
    g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.0f);
    g.setColour (p.text);
    g.setFont (familyFont (15.0f, false).boldened());
    g.drawText ("Export the gated tracks", panelBounds().reduced (16, 12).removeFromTop (22), juce::Justification::centredLeft);
}

void ExportPanel::resized()
{
    auto r = panelBounds().reduced (16, 12);
    r.removeFromTop (30);
    auto row = r.removeFromTop (28);
    choose.setBounds (row.removeFromRight (90));
    row.removeFromRight (8);
    folder.setBounds (row);
    r.removeFromTop (8);
    hits.setBounds (r.removeFromTop (24));
    midi.setBounds (r.removeFromTop (24));
    r.removeFromTop (10);
    auto buttons = r.removeFromBottom (30);
    cancel.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    start.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    bar.setBounds (buttons.withSizeKeepingCentre (buttons.getWidth(), 22));
    stageLabel.setBounds (r.removeFromBottom (22));
}

//==============================================================================
MainComponent::MainComponent (juce::AudioDeviceManager& d, juce::PropertiesFile& s, juce::String error)
    : devices (d), settings (s), deviceError (std::move (error)), session (std::make_unique<AppSession> (&d))
{
    // The theme the user last chose, until a track's instance tells it.
    look.setTheme (ThemeState::initialDark());
    setLookAndFeel (&look);
    // Dialogs, alerts and menus take the default look: the app's own.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    for (auto* b : { &openButton, &saveButton, &exportButton, &startButton, &playButton, &audioButton })
    {
        b->setWantsKeyboardFocus (false);
        // Play is the bar's one filled button; the rest are outlines.
        b->getProperties().set ("quiet", b != &playButton);
        addAndMakeVisible (b);
    }
    openButton.setTooltip ("Open drum tracks, a folder of them or a project (Ctrl+O)");
    saveButton.setTooltip ("Save the project: every track's settings and its files (Ctrl+S)");
    exportButton.setTooltip ("Write the gated tracks into a folder (Ctrl+E)");
    startButton.setTooltip ("Return to the start (Home)");
    playButton.setTooltip ("Play or stop (Space)");
    audioButton.setTooltip ("Choose the audio device");
    openButton.onClick = [this] { chooseAndOpen(); };
    saveButton.onClick = [this] { saveProject(); };
    exportButton.onClick = [this] { showExport(); };
    startButton.onClick = [this] { session->returnToStart(); };
    playButton.onClick = [this] { session->togglePlay(); };
    audioButton.onClick = [this] { showAudioSettings(); };

    for (auto* l : { &position, &status, &outputLabel })
    {
        l->setJustificationType (juce::Justification::centredLeft);
        l->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (l);
    }
    position.setFont (familyFont (14.0f, false).boldened());
    status.setFont (familyFont (12.0f, false));
    status.setMinimumHorizontalScale (1.0f);
    outputLabel.setFont (familyFont (12.0f, false));

    // The output level: only what plays, never what is exported.
    level.setSliderStyle (juce::Slider::LinearHorizontal);
    level.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 20);
    level.setRange (AppSession::minOutputDb, AppSession::maxOutputDb, 0.5);
    level.setDoubleClickReturnValue (true, AppSession::defaultOutputDb);
    level.textFromValueFunction = [] (double v) { return juce::String (v, 1) + " dB"; };
    level.valueFromTextFunction = [] (const juce::String& t) { return t.retainCharacters ("-+.0123456789").getDoubleValue(); };
    level.setValue (settings.getDoubleValue ("outputDb", AppSession::defaultOutputDb), juce::dontSendNotification);
    level.setTooltip ("The level the tracks play at (double-click: " + juce::String (AppSession::defaultOutputDb, 0)
                      + " dB, headroom for a whole kit). Export is not affected.");
    level.setWantsKeyboardFocus (false);
    level.onValueChange = [this] {
        session->setOutputLevelDb ((float) level.getValue());
        settings.setValue ("outputDb", level.getValue());
    };
    session->setOutputLevelDb ((float) level.getValue());
    addAndMakeVisible (level);
    meter.onClearClip = [this] { session->clearClip(); };
    addAndMakeVisible (meter);

    menu.setModel (this);
    addAndMakeVisible (menu);

    addChildComponent (banner);
    banner.onClose = [this] { resized(); };

    addChildComponent (exportPanel);
    exportPanel.start.onClick = [this] {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->runExport();
        });
    };
    exportPanel.cancel.onClick = [this] {
        if (exportPanel.isRunning())
            exportPanel.cancelRequested = true;
        else
            exportPanel.setVisible (false);
    };
    exportPanel.choose.onClick = [this] {
        chooser = std::make_unique<juce::FileChooser> ("Export into", juce::File (exportPanel.folder.getText()), juce::String(),
                                                       useOwnChooser);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [this] (const juce::FileChooser& fc) {
                                  if (fc.getResult() != juce::File())
                                      exportPanel.folder.setText (fc.getResult().getFullPathName());
                              });
        placeNewestDialog();
    };

    setWantsKeyboardFocus (true);
    setSize (1000, 760);
    updateBar();
    startTimerHz (30);
}

MainComponent::~MainComponent()
{
    stopTimer();
    menu.setModel (nullptr);
    chooser.reset();
    delete audioDialog.getComponent();   // it shows the devices, which may go next
    delete aboutDialog.getComponent();
    editor.reset();   // before the instance it belongs to
    session.reset();
    setLookAndFeel (nullptr);
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
bool MainComponent::open (const juce::Array<juce::File>& items)
{
    if (isExporting())
        return false;
    const auto request = OpenRequest::from (items);
    if (request.problem.isNotEmpty())
    {
        banner.show (Banner::Kind::error, request.problem);
        resized();
        return false;
    }

    if (request.project == juce::File())
        return opened (request.audioFiles.getFirst(), session->addFiles (request.audioFiles));

    if (! session->hasUnsavedChanges())
        return openProjectNow (request.project);
    whenChangesAreSafe ("Open the project?",
                        "The open tracks have settings that are not saved in a project. Opening '"
                            + request.project.getFileName() + "' closes them.",
                        "Open without saving",
                        [safe = juce::Component::SafePointer<MainComponent> (this), file = request.project] {
                            if (safe != nullptr)
                                safe->openProjectNow (file);
                        });
    return false;
}

void MainComponent::useSession (std::unique_ptr<AppSession> fresh)
{
    editor.reset();   // the old instance's
    session = std::move (fresh);
    session->setOutputLevelDb ((float) level.getValue());
}

bool MainComponent::openProjectNow (const juce::File& file)
{
    // A project is a document of its own: it replaces what is open only once
    // all of it has opened.
    auto fresh = std::make_unique<AppSession> (&devices);
    const auto outcome = fresh->openProject (file);
    if (! outcome.failed())
        useSession (std::move (fresh));
    return opened (file, outcome);
}

bool MainComponent::opened (const juce::File& first, const OpenOutcome& outcome)
{
    bannerFor (outcome);
    if (outcome.failed())
        return false;

    settings.setValue ("lastFolder", first.getParentDirectory().getFullPathName());

    // The device plays at the tracks' rate when it can.
    if (auto* device = devices.getCurrentAudioDevice())
        if (std::abs (device->getCurrentSampleRate() - session->sampleRate()) > 0.5
            && device->getAvailableSampleRates().contains (session->sampleRate()))
        {
            auto setup = devices.getAudioDeviceSetup();
            setup.sampleRate = session->sampleRate();
            devices.setAudioDeviceSetup (setup, false);
        }

    // The window's editor is the first track's instance's: a track added
    // in kit order before it takes that place.
    if (editor != nullptr && editor->getAudioProcessor() != session->instance (0))
        editor.reset();
    showEditor();
    updateBar();
    return true;
}

void MainComponent::whenChangesAreSafe (const juce::String& title, const juce::String& message, const juce::String& discard,
                                        std::function<void()> then)
{
    if (! session->hasUnsavedChanges())
        return then();
    juce::AlertWindow::showYesNoCancelBox (
        juce::MessageBoxIconType::QuestionIcon, title, message + " Save them in the project first?", "Save", discard, "Cancel",
        this, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this), then] (int answer) {
            if (safe == nullptr || safe->quitting)
                return;
            if (answer == 2)
                then();
            else if (answer == 1 && safe->session->projectFile() != juce::File())
            {
                if (safe->saveProjectTo (safe->session->projectFile()))
                    then();
            }
            else if (answer == 1)
                safe->chooseAndSaveProject (then);
        }));
    placeNewestDialog();
}

void MainComponent::quit()
{
    if (onQuit == nullptr)
        return;
    whenChangesAreSafe ("Quit Hushling?", "The open tracks have settings that are not saved in a project.", "Quit without saving",
                        [this] { onQuit(); });
}

void MainComponent::closeTracks()
{
    if (isExporting() || session->trackCount() == 0)
        return;
    whenChangesAreSafe ("Close the tracks?", "The open tracks have settings that are not saved in a project.",
                        "Close without saving", [this] {
                            useSession (std::make_unique<AppSession> (&devices));
                            banner.hide();
                            resized();
                            updateBar();
                            repaint();
                        });
}

void MainComponent::removeTrack (int index)
{
    if (isExporting() || index < 0 || index >= session->trackCount())
        return;
    const auto name = session->track (index).name;
    // The editor in the window is the first track's instance's.
    if (index == 0)
        editor.reset();
    session->removeTrack (index);
    showEditor();
    banner.show (Banner::Kind::note, "Removed the track '" + name + "'");
    resized();
    updateBar();
    repaint();
}

void MainComponent::quitOnSignal()
{
    if (quitting || onQuit == nullptr)
        return;
    if (isExporting())
    {
        // The export ends first (nothing of it is kept), then this runs again.
        exportPanel.cancelRequested = true;
        juce::Timer::callAfterDelay (100, [safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->quitOnSignal();
        });
        return;
    }
    quitting = true;
    // Nobody is there to answer a question now: open dialogs go unanswered.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    chooser.reset();

    if (session->hasUnsavedChanges())
    {
        juce::String error;
        if (session->saveCopy (recoveryFile(), error))
            settings.setValue ("recoveredFrom", session->projectFile().getFullPathName());
    }
    onQuit();
}

void MainComponent::offerRecovery()
{
    if (! recoveryFile().existsAsFile())
        return;
    juce::AlertWindow::showYesNoCancelBox (
        juce::MessageBoxIconType::QuestionIcon, "Restore the unsaved settings?",
        "Hushling was told to quit while some settings were not saved in a project. Restore them now?", "Restore",
        "Discard", "Not now", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this)] (int answer) {
            if (safe == nullptr || safe->quitting)
                return;
            if (answer == 1)
                safe->restoreRecovery();
            else if (answer == 2)
            {
                recoveryFile().deleteFile();
                safe->settings.removeValue ("recoveredFrom");
            }
        }));
    placeNewestDialog();
}

bool MainComponent::restoreRecovery()
{
    const auto file = recoveryFile();
    auto fresh = std::make_unique<AppSession> (&devices);
    const auto outcome = fresh->openProject (file);
    if (outcome.failed())
    {
        banner.show (Banner::Kind::error, "The unsaved settings could not be restored: " + outcome.problem);
        resized();
        return false;
    }
    const auto from = settings.getValue ("recoveredFrom");
    fresh->markRecovered (from.isNotEmpty() && juce::File::isAbsolutePath (from) ? juce::File (from) : juce::File());
    const auto first = fresh->track (0).file;
    useSession (std::move (fresh));
    file.deleteFile();
    settings.removeValue ("recoveredFrom");
    opened (first, outcome);
    if (! outcome.warnings.isEmpty())
        return true;
    banner.show (Banner::Kind::note, "Restored the settings that were not saved");
    resized();
    return true;
}

void MainComponent::showAbout()
{
    if (aboutDialog != nullptr)
        return aboutDialog->toFront (true);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new AboutPanel());
    options.dialogTitle = "About Hushling";
    options.dialogBackgroundColour = look.getPalette().panel;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = this;
    aboutDialog = options.launchAsync();
    placeNewestDialog();
}

void MainComponent::placeNewestDialog()
{
    // The dialog just opened is the topmost modal component.
    auto* dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    if (dialog != nullptr && dialog->isOnDesktop() && dialog != getTopLevelComponent())
        placeOver (*dialog, *this);
}

void MainComponent::openFromOutside (const juce::Array<juce::File>& items)
{
    if (quitting)
        return;
    // An export runs the message loop while it works: what comes meanwhile
    // waits for it to end (timerCallback), rather than being refused.
    fromOutside.addArray (items);
    if (! isExporting() && ! fromOutside.isEmpty())
    {
        const auto now = fromOutside;
        fromOutside.clear();
        open (now);
    }
}

void MainComponent::bannerFor (const OpenOutcome& outcome)
{
    if (outcome.failed())
        banner.show (Banner::Kind::error, outcome.problem);
    else if (! outcome.warnings.isEmpty())
        banner.show (Banner::Kind::warning, outcome.warnings.joinIntoString ("; "));
    else
        banner.hide();
    resized();
}

void MainComponent::chooseAndOpen()
{
    if (isExporting())
        return;
    chooser = std::make_unique<juce::FileChooser> ("Open drum tracks, a folder or a project",
                                                   juce::File (settings.getValue ("lastFolder")),
                                                   OpenRequest::audioWildcard() + ";*" + quorble::ProjectFile::extension,
                                                   useOwnChooser);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems,
                          [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& fc) {
                              if (safe != nullptr && ! fc.getResults().isEmpty())
                                  safe->open (fc.getResults());
                          });
    placeNewestDialog();
}

void MainComponent::saveProject()
{
    if (session->projectFile() != juce::File())
        saveProjectTo (session->projectFile());
    else
        chooseAndSaveProject();
}

void MainComponent::chooseAndSaveProject (std::function<void()> afterSaving)
{
    if (session->trackCount() == 0)
    {
        banner.show (Banner::Kind::note, "Nothing to save yet: open some drum tracks first");
        resized();
        return;
    }
    const auto folder = session->track (0).file.getParentDirectory();
    chooser = std::make_unique<juce::FileChooser> ("Save the project", folder.getChildFile ("Drums.hushling"),
                                                   juce::String ("*") + quorble::ProjectFile::extension, useOwnChooser);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<MainComponent> (this), afterSaving] (const juce::FileChooser& fc) {
                              if (safe != nullptr && fc.getResult() != juce::File()
                                  && safe->saveProjectTo (fc.getResult().withFileExtension (quorble::ProjectFile::extension))
                                  && afterSaving != nullptr)
                                  afterSaving();
                          });
    placeNewestDialog();
}

bool MainComponent::saveProjectTo (const juce::File& file)
{
    if (session->trackCount() == 0)
    {
        banner.show (Banner::Kind::note, "Nothing to save yet: open some drum tracks first");
        resized();
        return false;
    }
    juce::String error;
    const bool ok = session->saveProject (file, error);
    if (ok)
        banner.show (Banner::Kind::note, "Saved the project '" + file.getFullPathName() + "'");
    else
        banner.show (Banner::Kind::error, "The project was not saved: " + error);
    resized();
    updateBar();
    return ok;
}

juce::File MainComponent::suggestedExportFolder() const
{
    const auto last = settings.getValue ("exportFolder");
    if (last.isNotEmpty() && juce::File::isAbsolutePath (last))
        return juce::File (last);
    return session->trackCount() > 0 ? session->track (0).file.getParentDirectory().getChildFile ("gated") : juce::File();
}

void MainComponent::showExport()
{
    if (isExporting())
        return;
    if (session->trackCount() == 0)
    {
        banner.show (Banner::Kind::note, "Nothing to export yet: open some drum tracks first");
        resized();
        return;
    }
    exportPanel.folder.setText (suggestedExportFolder().getFullPathName(), false);
    exportPanel.setBounds (getLocalBounds());
    exportPanel.setVisible (true);
    exportPanel.toFront (false);
}

void MainComponent::runExport()
{
    if (isExporting() || ! exportPanel.isVisible())
        return;
    const auto text = exportPanel.folder.getText().trim();
    if (text.isEmpty())
    {
        banner.show (Banner::Kind::error, "Choose the folder to export into");
        resized();
        return;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (text);
    // The recordings' own folder would lose them: refused before anything is asked.
    if (const auto recording = session->recordingIn (folder); recording != juce::File())
    {
        banner.show (Banner::Kind::error, "'" + folder.getFullPathName() + "' holds the recordings themselves ('"
                                              + recording.getFileName() + "'...): the export would replace them. "
                                              "Choose another folder");
        resized();
        return;
    }

    const auto clash = session->exportClash ({ folder, exportPanel.hits.getToggleState(), exportPanel.midi.getToggleState() });
    if (! clash.any())
        return exportNow (folder);

    auto names = [] (const juce::StringArray& list) {
        auto shown = list;
        if (shown.size() > 4)
            shown.removeRange (3, shown.size()), shown.add ("...");
        return shown.joinIntoString (", ");
    };
    juce::String message = "'" + folder.getFullPathName() + "' holds files this export writes or an earlier export's.";
    if (! clash.replaced.isEmpty())
        message << " Replaced: " << names (clash.replaced) << ".";
    if (! clash.stale.isEmpty())
        message << " Removed, as this export does not write them: " << names (clash.stale) << ".";
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, "Replace these files?", message, "Replace", "Cancel", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this), folder] (int answer) {
            if (safe != nullptr && answer == 1 && ! safe->quitting)
                safe->exportNow (folder);
        }));
    placeNewestDialog();
}

void MainComponent::exportNow (const juce::File& folder)
{
    if (isExporting() || ! exportPanel.isVisible())
        return;
    exportPanel.setRunning (true);
    std::ostringstream quiet;
    quorble::Progress progress (quiet, quorble::Progress::Style::silent);
    progress.onChange = [this] (const juce::String& stage, double fraction, const juce::String& detail) {
        exportPanel.fraction = fraction;
        exportPanel.setStage (stage + (detail.isNotEmpty() ? " " + detail : juce::String()));
    };
    progress.isCancelled = [this] { return exportPanel.cancelRequested.load(); };
    const auto outcome = session->exportTracks ({ folder, exportPanel.hits.getToggleState(), exportPanel.midi.getToggleState() },
                                                progress);
    exportPanel.setRunning (false);
    exportPanel.setVisible (false);

    if (outcome.cancelled)
        banner.show (Banner::Kind::note, "Export cancelled: nothing was written");
    else if (outcome.exitCode != quorble::exitOk)
        banner.show (Banner::Kind::error, "Export failed: " + outcome.error);
    else
    {
        settings.setValue ("exportFolder", folder.getFullPathName());
        banner.show (Banner::Kind::note, "Exported " + juce::String ((int) outcome.tracks.size()) + " gated tracks into '"
                                             + folder.getFullPathName() + "'");
    }
    resized();
}

void MainComponent::showAudioSettings()
{
    if (isExporting())
        return;
    if (audioDialog != nullptr)
    {
        audioDialog->toFront (true);
        return;
    }
    auto* selector = new juce::AudioDeviceSelectorComponent (devices, 0, 0, 1, 2, false, false, true, false);
    selector->setSize (500, 380);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (selector);
    options.dialogTitle = "Audio settings";
    options.dialogBackgroundColour = look.getPalette().panel;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = this;
    audioDialog = options.launchAsync();
    placeNewestDialog();
    if (auto* window = audioDialog.getComponent())
        juce::ModalComponentManager::getInstance()->attachCallback (
            window, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this)] (int) {
                if (safe == nullptr)
                    return;
                // The choice is kept for the next start.
                if (const auto state = safe->devices.createStateXml())
                    safe->settings.setValue ("audio", state.get());
                safe->deviceError = safe->devices.getCurrentAudioDevice() != nullptr ? juce::String() : juce::String ("no audio device");
                safe->updateBar();
            }));
}

//==============================================================================
void MainComponent::showEditor()
{
    if (editor != nullptr || session->trackCount() == 0)
        return;
    editor.reset (session->instance (0)->createEditorIfNeeded());
    if (editor == nullptr)
        return;
    // The window frames the editor: the editor's own resize corner would
    // only fight the window's.
    editor->setResizable (false, false);
    addAndMakeVisible (*editor);
    exportPanel.toFront (false);
    resized();
}

void MainComponent::updateLook()
{
    // The editor's theme button switches the first instance's theme; with no
    // tracks open the last one stays.
    auto* processor = session->instance (0);
    const bool dark = processor != nullptr ? processor->isDarkMode() : look.isDark();
    if (dark != look.isDark() || ! position.isColourSpecified (juce::Label::textColourId))
    {
        look.setTheme (dark);
        position.setColour (juce::Label::textColourId, look.getPalette().text);
        status.setColour (juce::Label::textColourId, look.getPalette().textMuted);
        outputLabel.setColour (juce::Label::textColourId, look.getPalette().textMuted);
        sendLookAndFeelChange();
        repaint();
    }
}

void MainComponent::updateBar (bool afresh)
{
    // After what the window did to the tracks, the title's mark is asked
    // again at once.
    if (afresh)
        unsavedKnown = false;
    const bool haveTracks = session->trackCount() > 0;
    const auto why = session->whyNotPlaying();
    playButton.setEnabled (haveTracks && why.isEmpty());
    startButton.setEnabled (haveTracks);
    saveButton.setEnabled (haveTracks);
    exportButton.setEnabled (haveTracks);
    playButton.setButtonText (session->isPlaying() ? "Stop" : "Play");
    position.setText (timeText (session->positionSeconds()) + " / " + timeText (session->lengthSeconds()), juce::dontSendNotification);

    juce::String state;
    if (deviceError.isNotEmpty() && devices.getCurrentAudioDevice() == nullptr)
        state = "No audio device: playing is off";
    else if (why.isNotEmpty() && haveTracks)
        state = why;
    else if (auto* device = devices.getCurrentAudioDevice())
        state = device->getTypeName() + ": " + device->getName() + ", " + juce::String (device->getCurrentSampleRate(), 0) + " Hz";
    if (haveTracks && ! session->analysisDone())
        state = "Analysing... " + state;
    status.setText (state, juce::dontSendNotification);
    status.setTooltip (state);

    const auto title = titleText();
    if (auto* window = findParentComponentOfClass<MainWindow>())
    {
        if (window->getName() != title)
            window->setName (title);
        window->updateLimits();
    }
}

juce::String MainComponent::titleText()
{
    // The document's name, marked while it has changes not saved.
    juce::String title = "Hushling";
    const bool haveTracks = session->trackCount() > 0;
    const auto unsaved = haveTracks && unsavedNow() ? "*" : "";
    if (session->projectFile() != juce::File())
        title << " - " << unsaved << session->projectFile().getFileNameWithoutExtension();
    else if (haveTracks)
        title << " - " << unsaved << session->track (0).file.getParentDirectory().getFileName();
    return title;
}

bool MainComponent::unsavedNow()
{
    // The bar is updated 30 times a second, and the answer stores the whole
    // document's archive: a change in the editor is seen within a quarter
    // of a second, one the window makes itself (open, save, remove) at once.
    const auto now = juce::Time::getMillisecondCounter();
    if (! unsavedKnown || now - unsavedAskedAt >= 250)
    {
        unsavedShown = session->hasUnsavedChanges();
        unsavedAskedAt = now;
        unsavedKnown = true;
    }
    return unsavedShown;
}

juce::Point<int> MainComponent::minimumSize() const
{
    // The editor needs its own minimum, and with many tracks the height at
    // which every lane stays above its time ruler.
    return { quorbledefaults::minWidth,
             QuorbleEditorContent::heightForLanes (session->trackCount()) + barHeight + bannerHeight };
}

void MainComponent::timerCallback()
{
    if (! fromOutside.isEmpty() && ! isExporting())
        openFromOutside ({});
    updateLook();
    updateBar (false);
    meter.show (session->takePeak(), session->hasClipped(), getTimerInterval() / 1000.0);
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto p = look.getPalette();
    g.fillAll (p.backgroundLow);
    g.setColour (p.background);
    g.fillRect (getLocalBounds().removeFromTop (barHeight));
    g.setColour (p.track);
    g.fillRect (0, barHeight - 1, getWidth(), 1);

    if (editor == nullptr)
    {
        g.setColour (p.textMuted);
        g.setFont (familyFont (16.0f, false));
        g.drawFittedText ("Open a drum multitrack: the Open button or the File menu,\n"
                          "or drop its files, its folder or a project here.",
                          getLocalBounds().withTrimmedTop (barHeight).reduced (40), juce::Justification::centred, 3);
    }
}

void MainComponent::resized()
{
    // Two rows, each laid out from the widths its texts need, so that nothing
    // is cut at the window's smallest width: the commands and the transport,
    // then the audio state (which takes what is left, on up to two lines),
    // the output level and meter, and the audio settings.
    auto r = getLocalBounds();
    auto bar = r.removeFromTop (barHeight).reduced (6, 0);
    auto commands = bar.removeFromTop (commandRowHeight).reduced (0, 5);
    auto state = bar.removeFromTop (statusRowHeight).reduced (0, 3);

    const auto buttonFont = familyFont (13.0f, false);
    // The menu bar gives each name its text's width and its own height.
    auto menuWidth = 0;
    const auto names = getMenuBarNames();
    for (int i = 0; i < names.size(); ++i)
        menuWidth += widthFor (names[i], getLookAndFeel().getMenuBarFont (menu, i, names[i]), commands.getHeight());
    const std::pair<juce::Component*, int> left[] = { { &menu, menuWidth },
                                                      { &openButton, widthFor (openButton.getButtonText(), buttonFont, 24) },
                                                      { &saveButton, widthFor (saveButton.getButtonText(), buttonFont, 24) },
                                                      { &exportButton, widthFor (exportButton.getButtonText(), buttonFont, 24) },
                                                      { &startButton, widthFor (startButton.getButtonText(), buttonFont, 24) },
                                                      { &playButton, widthFor ("Stop", buttonFont, 32) } };
    for (const auto& [component, width] : left)
    {
        component->setBounds (commands.removeFromLeft (width));
        commands.removeFromLeft (component == &exportButton ? 14 : 5);
    }
    position.setBounds (commands);

    audioButton.setBounds (state.removeFromRight (widthFor (audioButton.getButtonText(), buttonFont, 24)));
    state.removeFromRight (8);
    meter.setBounds (state.removeFromRight (76));
    state.removeFromRight (4);
    level.setBounds (state.removeFromRight (150));
    outputLabel.setBounds (state.removeFromRight (widthFor (outputLabel.getText(), outputLabel.getFont(), 8)));
    state.removeFromRight (8);
    status.setBounds (state);

    if (banner.isVisible())
        banner.setBounds (r.removeFromTop (bannerHeight));
    if (editor != nullptr)
        editor->setBounds (r);
    exportPanel.setBounds (getLocalBounds());
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (isExporting())
        return true;
    const auto command = juce::ModifierKeys::commandModifier;
    if (key == juce::KeyPress::spaceKey)
    {
        if (playButton.isEnabled() || session->isPlaying())
            session->togglePlay();
        return true;
    }
    if (key == juce::KeyPress::homeKey)
        return session->returnToStart(), true;
    if (key == juce::KeyPress ('n', command, 0) || key == juce::KeyPress ('w', command, 0))
        return closeTracks(), true;
    if (key == juce::KeyPress ('o', command, 0))
        return chooseAndOpen(), true;
    if (key == juce::KeyPress ('s', command, 0))
        return saveProject(), true;
    if (key == juce::KeyPress ('e', command, 0))
        return showExport(), true;
    if (key == juce::KeyPress ('q', command, 0))
        return quit(), true;
    if (key == juce::KeyPress::escapeKey && exportPanel.isVisible())
        return exportPanel.setVisible (false), true;
    return false;
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    return ! isExporting();
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    juce::Array<juce::File> items;
    for (const auto& f : files)
        items.add (juce::File (f));
    open (items);
}

juce::StringArray MainComponent::getMenuBarNames()
{
    return { "File", "Help" };
}

juce::PopupMenu MainComponent::getMenuForIndex (int index, const juce::String&)
{
    juce::PopupMenu m;
    if (index == 1)
    {
        m.addItem (aboutItem, "About Hushling");
        return m;
    }
    const bool idle = ! isExporting();
    const bool haveTracks = session->trackCount() > 0 && idle;
    // The keys as Linux names them.
    auto item = [&m] (int id, const juce::String& text, bool enabled, const juce::String& keys) {
        juce::PopupMenu::Item i (text);
        i.itemID = id;
        i.isEnabled = enabled;
        i.shortcutKeyDescription = keys;
        m.addItem (i);
    };
    item (newItem, "New", idle, "Ctrl+N");
    item (openItem, "Open...", idle, "Ctrl+O");
    item (saveItem, "Save project", haveTracks, "Ctrl+S");
    item (saveAsItem, "Save project as...", haveTracks, {});
    item (exportItem, "Export...", haveTracks, "Ctrl+E");
    juce::PopupMenu remove;
    for (int i = 0; i < session->trackCount(); ++i)
        remove.addItem (removeTrackItem + i, session->track (i).name, idle);
    m.addSubMenu ("Remove track", remove, haveTracks);
    item (closeItem, "Close", haveTracks, "Ctrl+W");
    m.addSeparator();
    item (audioItem, "Audio settings...", idle, {});
    m.addSeparator();
    item (quitItem, "Quit", true, "Ctrl+Q");
    return m;
}

void MainComponent::menuItemSelected (int itemId, int)
{
    if (itemId >= removeTrackItem)
        return removeTrack (itemId - removeTrackItem);
    switch (itemId)
    {
        case newItem:
        case closeItem: closeTracks(); break;
        case openItem: chooseAndOpen(); break;
        case saveItem: saveProject(); break;
        case saveAsItem: chooseAndSaveProject(); break;
        case exportItem: showExport(); break;
        case audioItem: showAudioSettings(); break;
        case quitItem: quit(); break;
        case aboutItem: showAbout(); break;
        default: break;
    }
}

//==============================================================================
MainWindow::MainWindow (juce::AudioDeviceManager& devices, juce::PropertiesFile& s, const juce::String& deviceError)
    : juce::DocumentWindow ("Hushling", FamilyPalette::light().backgroundLow, juce::DocumentWindow::allButtons), settings (s)
{
    content = std::make_unique<MainComponent> (devices, settings, deviceError);
    content->onQuit = [this] {
        if (onClose != nullptr)
            onClose();
    };
    setUsingNativeTitleBar (true);
    {
        // The window's icon: the mark the package's icon is drawn from.
        juce::Image icon (juce::Image::ARGB, 128, 128, true);
        juce::Graphics g (icon);
        g.addTransform (juce::AffineTransform::translation (-25.0f, -19.0f).scaled (128.0f / 26.0f));
        family::drawMark (g, FamilyPalette::light(), false);
        setIcon (icon);
    }
    setContentNonOwned (content.get(), true);
    setResizable (true, false);
    updateLimits();

    const auto state = settings.getValue ("window");
    if (state.isEmpty() || ! restoreWindowStateFromString (state))
        centreWithSize (1000, 760);
    setVisible (true);
    content->grabKeyboardFocus();
}

void MainWindow::updateLimits()
{
    // The window's bounds are its content's: the title bar is the system's.
    const auto least = content->minimumSize();
    if (auto* c = getConstrainer(); c != nullptr && c->getMinimumWidth() == least.x && c->getMinimumHeight() == least.y)
        return;
    setResizeLimits (least.x, least.y, 4000, 3000);   // grows the window when it is smaller
}

MainWindow::~MainWindow()
{
    settings.setValue ("window", getWindowStateAsString());
    settings.saveIfNeeded();
    clearContentComponent();
    content.reset();
}

void MainWindow::openFromOutside (const juce::Array<juce::File>& items)
{
    if (isMinimised())
        setMinimised (false);
    toFront (true);
    content->openFromOutside (items);
}

void MainWindow::closeButtonPressed()
{
    if (content->isExporting())
    {
        // The export ends first (nothing of it is kept); then the app quits.
        content->exportPanel.cancelRequested = true;
        juce::Timer::callAfterDelay (200, [safe = juce::Component::SafePointer<MainWindow> (this)] {
            if (safe != nullptr)
                safe->closeButtonPressed();
        });
        return;
    }
    content->quit();
}
} // namespace hushlingapp
