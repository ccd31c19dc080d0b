#include "VisualPreview.h"

#include "AppCoordinator.h"
#include "AppWindows.h"
#include "MainView.h"
#include "MenuControls.h"
#include "AudioEventLog.h"
#include "AudioSystem.h"
#include "AudioWorker.h"
#include "MicrophonePermission.h"
#include "PopoverHost.h"
#include "QtMainQueue.h"
#include "ViewAttachment.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ov {

namespace {

constexpr const char* physicalUID = "preview.physical";

// Every field in order: alive, 48 kHz, 512 frames, no latency, data source
// or terminal type, no model or maker.
AudioDevice device(std::uint32_t id, const char* uid, const char* name, int inputs, int outputs,
                   std::uint32_t transport, bool ownedInput)
{
    return AudioDevice{id, uid, name, inputs, outputs, 48000.0, transport, true, 512, 0, 0, 0, ownedInput, 0, "", ""};
}

bool hasArgument(const std::vector<std::string>& arguments, const std::string& argument)
{
    return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), argument) != arguments.end();
}

} // namespace

std::vector<AudioDevice> VisualPreview::devices()
{
    return {
        device(1, physicalUID, "RØDE NT-USB+", 1, 2, AudioTransport::usb, false),
        device(4, "preview.headset", "Travel headset", 1, 2, AudioTransport::usb, false),
        device(3, "preview.builtin", "MacBook Pro Microphone", 1, 0, AudioTransport::builtIn, false),
        device(2, AudioDevice::ownedInputUID, "Orvane Mic", 2, 0, AudioTransport::virtualDevice, true),
    };
}

AudioService::Parameters VisualPreview::serviceParameters(std::shared_ptr<AudioWorking> worker,
                                                          const PreviewShortcutObserver& observer,
                                                          MainQueue& mainQueue, AudioEventRecording& events)
{
    AudioService::Parameters p;
    p.selectionMode = CaptureSelectionMode::priority;
    MicrophonePriorityProfile profile;
    profile.rodeUID = physicalUID;
    p.priorityProfile = profile;
    p.worker = std::move(worker);
    p.enumerate = [] { return devices(); };
    // Denied; a request is kept and never answered.
    p.permission = std::make_shared<SettableMicrophonePermission>(MicrophoneAuthorization::denied);
    p.preferences = nullptr;
    p.pollDevices = false;
    p.inspectGain = [](const AudioDevice&) { return std::optional<InputGainCapability>(); };
    p.reduceGain = [](const AudioDevice&, const InputGainCapability&, float) {
        return std::optional<InputGainCapability>();
    };
    p.events = &events;
    p.makeShortcutObserver = [observer] {
        return std::unique_ptr<HoldShortcutObserving>(std::make_unique<PreviewShortcutObserver>(observer));
    };
    p.mainQueue = &mainQueue;
    // Nothing of the real audio system is asked.
    p.defaultInputDevice = [] { return std::optional<AudioObjectID>(); };
    p.makeDeviceEvents = [](AudioDeviceEvents::Changed) { return std::unique_ptr<AudioDeviceEvents>(); };
    return p;
}

VisualPreview::VisualPreview(Environment environment) : env_(std::move(environment))
{
    if (!env_.events)
        env_.events = &AudioEventLog::shared();
    if (!env_.exit)
        env_.exit = [](int status) { QCoreApplication::exit(status); };
}

VisualPreview::~VisualPreview()
{
    delete menuPreview_.data();
    delete window_.data();
    // The windows and views observe the service: they go with the
    // coordinator, before the engine.
    coordinator_.reset();
    worker_.reset();
}

void VisualPreview::applicationDidFinishLaunching()
{
    // 1, 2. The engine, which never opens a route here, and the service.
    AudioWorker::Environment engine;
    engine.main = env_.mainQueue;
    engine.events = env_.events;
    worker_ = AudioWorker::create(std::move(engine));
    auto audio = std::make_unique<AudioService>(
        serviceParameters(worker_, shortcutFixture_, *env_.mainQueue, *env_.events));

    // 3. The route shown: the RØDE (the service's own pick of the first
    // microphone) into the private microphone; dark. Nothing is saved.
    audio->chooseOutput(AudioDevice::ownedInputUID);
    audio->setAppearance("dark");

    // 4, 5. The coordinator in preview mode (no launch preferences, no start
    // at launch, no login item, no tray, no system observers) with its
    // windows, which keep no frames; the look follows the appearance.
    // The coordinator keeps no settings store in preview mode, so it is
    // handed none: not even the settings file is opened.
    coordinator_ = std::make_unique<AppCoordinator>(std::move(audio), true, nullptr);
    coordinator_->followAppearance();
    attachViews(*coordinator_, env_.views);

    // 6. The window.
    auto* window = new AppWindow;
    window->setWindowTitle(QString::fromUtf8(title));
    window->setMinimumSize(AppWindows::mainMinimumSize);
    window->resize(AppWindows::mainContentSize);
    connect(window, &AppWindow::closed, this, [this] {
        if (applicationShouldTerminateAfterLastWindowClosed())
            env_.exit(0);
    });
    window_ = window;

    // 8. The menu.
    auto* bar = new QMenuBar(window);
    bar->setNativeMenuBar(false);
    QMenu* menu = bar->addMenu(QStringLiteral("Orvane"));
    QAction* quit = menu->addAction(QStringLiteral("Quit Layout Preview"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [this] { env_.exit(0); });
    QAction* example = menu->addAction(QStringLiteral("Observe example Control + Shift + K (simulation)"));
    connect(example, &QAction::triggered, this, &VisualPreview::recordExample);
    window->setMenuBar(bar);

    if (hasArgument(env_.arguments, "--preview-menu")) {
        // 7. A button that opens the popover; the main view is not shown.
        menuPreview_ = new PopoverHost(new MenuControls(coordinator_->audio(), *coordinator_, env_.views));
        auto* container = new QWidget(window->content());
        container->setFixedSize(360, 80);
        auto* button = new QPushButton(QString::fromUtf8(menuButtonTitle), container);
        // 20 from the left and the bottom: the top is 80 - 20 - 36.
        button->setGeometry(20, 24, 320, 36);
        connect(button, &QPushButton::clicked, this, [this, button] { showMenuPreview(button); });
        menuButton_ = button;
        window->content()->layout()->addWidget(container);
        const QSize size(360, 80 + bar->sizeHint().height());
        window->setMinimumSize(size);
        window->resize(size);
    } else {
        window->content()->layout()->addWidget(
            new MainView(coordinator_->audio(), *coordinator_, env_.views, window->content()));
    }

    // 9. Centred, in front, active.
    if (QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
}

void VisualPreview::showMenuPreview(QPushButton* sender)
{
    if (!menuPreview_ || sender == nullptr)
        return;
    menuPreview_->open(QRect(sender->mapToGlobal(QPoint(0, 0)), sender->size()));
    // Under the button, centred on it, whatever half of the screen the
    // button is in (the host's own rule, made for a tray icon, would put it
    // above a button in the lower half).
    menuPreview_->adjustSize();
    const QPoint bottom = sender->mapToGlobal(QPoint(sender->width() / 2, sender->height()));
    menuPreview_->move(bottom.x() - menuPreview_->width() / 2, bottom.y() + PopoverHost::margin);
    menuPreview_->activateWindow();
}

void VisualPreview::recordExample()
{
    NormalizedHoldEvent down;
    down.modifiers = HoldModifiers::control | HoldModifiers::shift;
    down.keyCode = 40; // K
    down.down = true;
    // A copy: a recording that ends on the key down clears the handler.
    if (const HoldShortcutObserving::RecordHandler handler = shortcutFixture_.onRecordEvent())
        handler(down);
    if (const HoldShortcutObserving::RecordHandler handler = shortcutFixture_.onRecordEvent()) {
        NormalizedHoldEvent up;
        up.keyCode = 40;
        up.down = false;
        handler(up);
    }
}

} // namespace ov

namespace ov {

int VisualPreview::run(int argc, char** argv, ViewSlots views)
{
    QApplication application(argc, argv);
    // The preview window's own close ends the loop; a popover closing must
    // not.
    QApplication::setQuitOnLastWindowClosed(false);
    QtMainQueue mainQueue;
    Environment environment;
    environment.arguments.assign(argv, argv + argc);
    environment.mainQueue = &mainQueue;
    environment.views = std::move(views);
    VisualPreview preview(std::move(environment));
    preview.applicationDidFinishLaunching();
    return QApplication::exec();
}

} // namespace ov
