#include "app/lib/AppWindow.h"

#include "shell/PluginProcessor.h"
#include "tool/lib/ProjectFile.h"

#include <cstdlib>
#include <sstream>
#include <tuple>

namespace hushlingapp
{
namespace
{
juce::File configFolder()
{
    const char* xdg = std::getenv ("XDG_CONFIG_HOME");
    if (xdg != nullptr && juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);
    return juce::File ("~/.config");
}

juce::String timeText (double seconds)
{
    seconds = std::max (0.0, seconds);
    const int minutes = (int) (seconds / 60.0);
    return juce::String (minutes) + ":" + juce::String (seconds - 60.0 * minutes, 3).paddedLeft ('0', 6);
}

constexpr int minEditorWidth = 640, minEditorHeight = 560;

enum MenuItem
{
    openItem = 1,
    saveItem,
    saveAsItem,
    exportItem,
    audioItem,
    quitItem
};
} // namespace

std::unique_ptr<juce::PropertiesFile> openAppSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Hushling";
    options.filenameSuffix = ".settings";
    options.folderName = "Hushling";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const auto file = configFolder().getChildFile ("Hushling").getChildFile ("Hushling.settings");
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

void BarLook::takePalette()
{
    const auto& p = getPalette();
    setColour (juce::AlertWindow::backgroundColourId, p.panel);
    setColour (juce::AlertWindow::textColourId, p.text);
    setColour (juce::AlertWindow::outlineColourId, p.track);
    setColour (juce::ResizableWindow::backgroundColourId, p.panel);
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
    setLookAndFeel (&look);
    // Dialogs and alerts take the default look: the app's own.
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

    for (auto* l : { &position, &status })
    {
        l->setJustificationType (juce::Justification::centredLeft);
        l->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (l);
    }
    position.setFont (familyFont (14.0f, false).boldened());
    status.setFont (familyFont (12.0f, false));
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
        chooser = std::make_unique<juce::FileChooser> ("Export into", juce::File (exportPanel.folder.getText()));
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [this] (const juce::FileChooser& fc) {
                                  if (fc.getResult() != juce::File())
                                      exportPanel.folder.setText (fc.getResult().getFullPathName());
                              });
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
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, "Open the project?",
        "The open tracks have settings that are not saved in a project. Opening '" + request.project.getFileName()
            + "' closes them.",
        "Open the project", "Cancel", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this), file = request.project] (int answer) {
            if (safe != nullptr && answer == 1)
                safe->openProjectNow (file);
        }));
    return false;
}

bool MainComponent::openProjectNow (const juce::File& file)
{
    // A project is a document of its own: it replaces what is open only once
    // all of it has opened.
    auto fresh = std::make_unique<AppSession> (&devices);
    const auto outcome = fresh->openProject (file);
    if (! outcome.failed())
    {
        editor.reset();
        session = std::move (fresh);
    }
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

    showEditor();
    updateBar();
    return true;
}

void MainComponent::quit()
{
    if (onQuit == nullptr)
        return;
    if (! session->hasUnsavedChanges())
        return onQuit();
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, "Quit Hushling?",
        "The open tracks have settings that are not saved in a project (Save project keeps them).", "Quit", "Cancel", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this)] (int answer) {
            if (safe != nullptr && answer == 1 && safe->onQuit != nullptr)
                safe->onQuit();
        }));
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
                                                   OpenRequest::audioWildcard() + ";*" + quorble::ProjectFile::extension);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems,
                          [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& fc) {
                              if (safe != nullptr && ! fc.getResults().isEmpty())
                                  safe->open (fc.getResults());
                          });
}

void MainComponent::saveProject()
{
    if (session->projectFile() != juce::File())
        saveProjectTo (session->projectFile());
    else
        chooseAndSaveProject();
}

void MainComponent::chooseAndSaveProject()
{
    if (session->trackCount() == 0)
    {
        banner.show (Banner::Kind::note, "Nothing to save yet: open some drum tracks first");
        resized();
        return;
    }
    const auto folder = session->track (0).file.getParentDirectory();
    chooser = std::make_unique<juce::FileChooser> ("Save the project", folder.getChildFile ("Drums.hushling"),
                                                   juce::String ("*") + quorble::ProjectFile::extension);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& fc) {
                              if (safe != nullptr && fc.getResult() != juce::File())
                                  safe->saveProjectTo (fc.getResult().withFileExtension (quorble::ProjectFile::extension));
                          });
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
    options.dialogBackgroundColour = familyPalette (*this).panel;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = this;
    audioDialog = options.launchAsync();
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
    auto* processor = session->instance (0);
    const bool dark = processor != nullptr && processor->isDarkMode();
    if (dark != look.isDark() || ! position.isColourSpecified (juce::Label::textColourId))
    {
        look.setDark (dark);
        look.takePalette();
        position.setColour (juce::Label::textColourId, look.getPalette().text);
        status.setColour (juce::Label::textColourId, look.getPalette().textMuted);
        sendLookAndFeelChange();
        repaint();
    }
}

void MainComponent::updateBar()
{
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

    juce::String title = "Hushling";
    if (session->projectFile() != juce::File())
        title << " - " << session->projectFile().getFileNameWithoutExtension();
    else if (haveTracks)
        title << " - " << session->track (0).file.getParentDirectory().getFileName();
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        if (window->getName() != title)
            window->setName (title);
}

void MainComponent::timerCallback()
{
    updateLook();
    updateBar();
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
    auto r = getLocalBounds();
    auto bar = r.removeFromTop (barHeight).reduced (6, 5);
    // Left to right: each item's width and the gap after it.
    const std::tuple<juce::Component*, int, int> left[] = { { &menu, 44, 4 },         { &openButton, 64, 6 },
                                                            { &saveButton, 104, 6 },  { &exportButton, 72, 18 },
                                                            { &startButton, 58, 6 },  { &playButton, 64, 10 },
                                                            { &position, 150, 0 } };
    for (const auto& [component, width, gap] : left)
    {
        component->setBounds (bar.removeFromLeft (width));
        bar.removeFromLeft (gap);
    }
    audioButton.setBounds (bar.removeFromRight (118));
    bar.removeFromRight (6);
    status.setBounds (bar);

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
    return { "File" };
}

juce::PopupMenu MainComponent::getMenuForIndex (int, const juce::String&)
{
    const bool haveTracks = session->trackCount() > 0 && ! isExporting();
    juce::PopupMenu m;
    m.addItem (openItem, "Open...", ! isExporting());
    m.addItem (saveItem, "Save project", haveTracks);
    m.addItem (saveAsItem, "Save project as...", haveTracks);
    m.addItem (exportItem, "Export...", haveTracks);
    m.addSeparator();
    m.addItem (audioItem, "Audio settings...", ! isExporting());
    m.addSeparator();
    m.addItem (quitItem, "Quit");
    return m;
}

void MainComponent::menuItemSelected (int itemId, int)
{
    switch (itemId)
    {
        case openItem: chooseAndOpen(); break;
        case saveItem: saveProject(); break;
        case saveAsItem: chooseAndSaveProject(); break;
        case exportItem: showExport(); break;
        case audioItem: showAudioSettings(); break;
        case quitItem: quit(); break;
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
    setContentNonOwned (content.get(), true);
    setResizable (true, false);
    setResizeLimits (minEditorWidth, minEditorHeight + MainComponent::barHeight + MainComponent::bannerHeight, 4000, 3000);

    const auto state = settings.getValue ("window");
    if (state.isEmpty() || ! restoreWindowStateFromString (state))
        centreWithSize (1000, 760);
    setVisible (true);
    content->grabKeyboardFocus();
}

MainWindow::~MainWindow()
{
    settings.setValue ("window", getWindowStateAsString());
    settings.saveIfNeeded();
    clearContentComponent();
    content.reset();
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
