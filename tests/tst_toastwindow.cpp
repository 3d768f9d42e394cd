/*
 * Tests the toast popup: how its window is set up, its fade-in, hold and fade-out before it is
 * deleted, its placement over the active window, that pointer clicks pass through it, and how a
 * worker thread shows one by blocking until the GUI thread has done so. Tests find toasts through
 * toasts() and keep them in QPointer, so a toast that deletes itself reads as null instead of
 * dangling. cleanup calls deleteToasts between tests. The last test shuts the worker path down for
 * the rest of the run, so it has to stay last.
 */
#include "widgetlookup.h"
#include "widgets/toastwindow.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <thread>

namespace {

// Returns null both when there is no toast and when there are several, so a test that expects
// exactly one fails in either case.
ToastWindow* onlyToast()
{
    const QList<ToastWindow*> found = toasts();
    return found.size() == 1 ? found.first() : nullptr;
}

// Tells the fade-in from the fade-out by the end value of each child animation, 1 or 0; null when
// no child animation ends at that value.
QPropertyAnimation* fadeTo(ToastWindow* toast, qreal end)
{
    for (auto* animation : toast->findChildren<QPropertyAnimation*>()) {
        if (animation->endValue().toReal() == end)
            return animation;
    }
    return nullptr;
}

// Where the toast belongs over the given window.
QPoint centredOn(const QWidget& active, const QWidget& toast)
{
    // Integer division: a window at x 120 and 400 wide with a 150-wide toast gives 120 + 125 =
    // 245. A toast wider than the window gets a negative half and starts left of it.
    return {active.pos().x() + (active.width() - toast.width()) / 2,
        active.pos().y() + (active.height() - toast.height()) / 2};
}

void activate(QWidget& window)
{
    QApplication::setActiveWindow(&window);
    // Activation goes through the window system and may only take effect after events are handled,
    // so this retries rather than checking once.
    QTRY_COMPARE(QApplication::activeWindow(), &window);
}

// Records what a toast looks like when it is shown and whether it was closed.
class ToastWatcher : public QObject
{
public:
    // Filtering the application, not one widget, lets it see the Show and Close events of toasts
    // created after the watcher.
    ToastWatcher() { qApp->installEventFilter(this); }
    qreal opacityAtShow = -1;
    bool closed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (auto* toast = qobject_cast<ToastWindow*>(watched)) {
            if (event->type() == QEvent::Show)
                opacityAtShow = toast->windowOpacity();
            else if (event->type() == QEvent::Close)
                closed = true;
        }
        // Only observes: returning false lets every event go on to its target.
        return false;
    }
};

} // namespace

class TestToastWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void buildsAFramelessToolWindow();
    void fadesInStaysFadesOutAndIsReleased();
    void isCentredOnTheActiveWindowWhenPainted_data();
    void isCentredOnTheActiveWindowWhenPainted();
    void aClickOnAToastReachesTheWindowBeneath();
    void workerCallReturnsOnceTheToastIsShown();
    void closingTheMainWindowEndsTheLoopDespiteAToast();
    // One-way: keep it last.
    void finishWorkersReleasesBlockedTasksAndStopsToasts();
};

void TestToastWindow::cleanup()
{
    deleteToasts();
}

void TestToastWindow::buildsAFramelessToolWindow()
{
    // Built directly and never shown, so the checks see the flags and attributes exactly as
    // construction leaves them.
    ToastWindow toast(QStringLiteral("已复制"));

    QCOMPARE(toast.windowFlags(),
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput);
    QVERIFY(toast.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(toast.testAttribute(Qt::WA_ShowWithoutActivating));
    // Without WA_QuitOnClose, a toast is not counted when Qt decides whether the last window has
    // closed.
    QVERIFY(!toast.testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(toast.parentWidget(), nullptr);
    QCOMPARE(toast.layout()->contentsMargins(), QMargins(10, 10, 10, 10));
    QCOMPARE(toast.layout()->count(), 1);
    auto* label = qobject_cast<QLabel*>(toast.layout()->itemAt(0)->widget());
    QVERIFY(label);
    QCOMPARE(label->objectName(), QStringLiteral("ToastLabel"));
    QCOMPARE(label->text(), QStringLiteral("已复制"));
    QVERIFY(!label->wordWrap());
    QVERIFY(!toast.isVisible());
}

void TestToastWindow::fadesInStaysFadesOutAndIsReleased()
{
    ToastWatcher watcher;
    ToastWindow::showText(QStringLiteral("保存成功"));

    QPointer<ToastWindow> toast(onlyToast());
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    // Shown at opacity 0, so the toast becomes visible only through the fade-in animation.
    QCOMPARE(watcher.opacityAtShow, 0.0);
    QPointer<QPropertyAnimation> fadeIn(fadeTo(toast, 1));
    QVERIFY(fadeIn);
    QCOMPARE(fadeIn->propertyName(), QByteArray("windowOpacity"));
    QTRY_COMPARE(toast->windowOpacity(), 1.0);

    QTest::qWait(1000);
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->windowOpacity(), 1.0);

    // Waits up to 4 s for the fade-out to begin; a toast deleted in the meantime also ends the
    // wait, and the next check reports that case.
    QTRY_VERIFY_WITH_TIMEOUT(!toast || toast->windowOpacity() < 1.0, 4000);
    QVERIFY2(toast, "the toast went without fading out");
    QVERIFY(toast->isVisible());
    QPointer<QPropertyAnimation> fadeOut(fadeTo(toast, 0));
    QVERIFY(fadeOut);
    QVERIFY(!watcher.closed);

    // The animations are children of the toast, so they go with it, which the null QPointers
    // confirm.
    QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 6000);
    QVERIFY(watcher.closed);
    QVERIFY(fadeIn.isNull());
    QVERIFY(fadeOut.isNull());
}

void TestToastWindow::isCentredOnTheActiveWindowWhenPainted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("widerThanWindow");

    QTest::newRow("a short line") << QStringLiteral("已将链接复制") << false;
    QTest::newRow("a line wider than the window reaches beyond both sides")
        << QStringLiteral("很长的提示").repeated(40) << true;
    QTest::newRow("several lines") << QStringLiteral("第一行\n第二行\n第三行") << false;
    QTest::newRow("an empty text") << QString() << false;
}

void TestToastWindow::isCentredOnTheActiveWindowWhenPainted()
{
    QFETCH(QString, text);
    QFETCH(bool, widerThanWindow);

    QMainWindow window;
    window.resize(400, 300);
    window.move(120, 90);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    activate(window);

    ToastWindow::showText(text);
    QPointer<ToastWindow> toast(onlyToast());
    QVERIFY(toast);
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    QCOMPARE(toast->findChild<QLabel*>(QStringLiteral("ToastLabel"))->text(), text);
    QCOMPARE(toast->width() > window.width(), widerThanWindow);

    // The toast follows a moved window only when it is next painted. Odd differences of size tell
    // truncation toward zero from rounding down.
    const QSize size(
        400 + (window.width() - toast->width() + 1) % 2, 300 + (window.height() - toast->height() + 1) % 2);
    // The size makes both differences odd: a 150-wide toast makes the window 401 wide, a
    // difference of 251; an 800-wide toast makes it 399, a difference of -401, where halving
    // toward zero gives -200 and rounding down would give -201.
    window.setGeometry(QRect(QPoint(260, 170), size));
    QTRY_COMPARE(window.size(), size);
    activate(window);
    // Forces a paint now, since the toast moves to the window only when it is painted.
    toast->repaint();
    // A toast that went by itself counts as misplaced.
    const auto offCentre = [&] { return toast ? toast->pos() - centredOn(window, *toast) : QPoint(-1, -1); };
    QTRY_COMPARE(offCentre(), QPoint());

    // With odd differences the two overhangs can differ by 1 but no more; the left overhang is
    // positive only when the toast is wider than the window.
    const int overLeft = window.pos().x() - toast->pos().x();
    const int overRight = (toast->pos().x() + toast->width()) - (window.pos().x() + window.width());
    QVERIFY2(
        qAbs(overLeft - overRight) <= 1, qPrintable(QStringLiteral("%1 %2").arg(overLeft).arg(overRight)));
    QCOMPARE(overLeft > 0, widerThanWindow);
}

void TestToastWindow::aClickOnAToastReachesTheWindowBeneath()
{
    // Offscreen, and QTest anywhere, hand an event to the window they name: only a window system
    // finds the window under the pointer.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a window system that routes the pointer; the suite runs this under xcb too");

    // Covers the same area as the window in the centring test, so the toast lands over the button.
    QPushButton beneath(QStringLiteral("下面的按钮"));
    beneath.setGeometry(120, 90, 400, 300);
    beneath.show();
    QVERIFY(QTest::qWaitForWindowExposed(&beneath));
    activate(beneath);
    QSignalSpy clicked(&beneath, &QPushButton::clicked);

    ToastWindow::showText(QStringLiteral("已将下载链接复制"));
    QPointer<ToastWindow> toast(onlyToast());
    QVERIFY(toast);
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    QTRY_COMPARE(toast->pos(), centredOn(beneath, *toast));
    // The toast's centre lies inside the button, so a click that passes through the toast lands on
    // it.
    const QPoint point = toast->geometry().center();
    QVERIFY(beneath.geometry().contains(point));

    // xdotool moves the real pointer and clicks through the X server, which picks the receiving
    // window; --sync waits until the pointer has moved.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
            QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY2(xdotool.waitForFinished(5000) && xdotool.exitCode() == 0, "xdotool could not click");

    QTRY_COMPARE(clicked.count(), 1);
    // The toast must still be up, or the click would not have had to pass through it.
    QVERIFY2(toast && toast->isVisible(), "the toast went before the click");
}

void TestToastWindow::workerCallReturnsOnceTheToastIsShown()
{
    const QString text = QStringLiteral("已将下载链接复制");
    QObject context;
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};

    QThreadPool::globalInstance()->start([&context, &entered, &returned, text] {
        entered = true;
        ToastWindow::showTextFromWorker(&context, text);
        returned = true;
    });

    // While this thread serves no events the call cannot return.
    while (!entered)
        std::this_thread::yield();
    // The pool is still busy because the worker is blocked in its call, and no toast exists yet
    // because the GUI thread has handled no events.
    QVERIFY(!QThreadPool::globalInstance()->waitForDone(50));
    QVERIFY(!returned);
    QVERIFY(toasts().isEmpty());

    // QTRY_VERIFY handles events while it waits, which lets the queued show run and the worker
    // return.
    QTRY_VERIFY(returned);
    ToastWindow* toast = onlyToast();
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    // The toast belongs to the GUI thread even though a worker asked for it.
    QCOMPARE(toast->thread(), qApp->thread());
    QCOMPARE(toast->parent(), nullptr);
    QCOMPARE(toast->findChild<QLabel*>(QStringLiteral("ToastLabel"))->text(), text);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(1000));
}

void TestToastWindow::closingTheMainWindowEndsTheLoopDespiteAToast()
{
    QMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ToastWindow::showText(QStringLiteral("请选择版本"));
    QPointer<ToastWindow> toast(onlyToast());
    QVERIFY(toast);

    bool toastShownAtClose = false;
    // Runs only once exec has started its loop.
    QTimer::singleShot(0, &window, [&] {
        toastShownAtClose = toast && toast->isVisible();
        window.close();
    });
    // Fails the test well before the toast would have gone by itself.
    QTimer guard;
    guard.setSingleShot(true);
    // Ends the loop with 1 after 2 s, so a close that did not quit fails the comparison below
    // instead of hanging.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(2000);

    // 0 means closing the only main window ended the loop while the toast was still up.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(toastShownAtClose);
    QVERIFY(!window.isVisible());
}

void TestToastWindow::finishWorkersReleasesBlockedTasksAndStopsToasts()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int maxThreads = pool->maxThreadCount();
    // With a single thread the second task waits in the queue behind the blocked one.
    pool->setMaxThreadCount(1);
    QObject context;
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> queuedRan{false};

    pool->start([&context, &entered, &returned] {
        entered = true;
        ToastWindow::showTextFromWorker(&context, QStringLiteral("blocked"));
        returned = true;
    });
    pool->start([&queuedRan] { queuedRan = true; });

    // This thread processes no events, so the running task stays blocked in its call.
    while (!entered)
        std::this_thread::yield();
    QVERIFY(!pool->waitForDone(50));
    QVERIFY(!returned);

    // On return no thread is active, the blocked call has returned, the queued task has not run
    // and no toast was made.
    ToastWindow::finishWorkers();
    QCOMPARE(pool->activeThreadCount(), 0);
    QVERIFY(returned);
    QVERIFY2(!queuedRan, "a task that had not started was run");
    QVERIFY(toasts().isEmpty());

    std::atomic<bool> lateReturned{false};
    // After finishWorkers a new worker call returns without a toast being created.
    pool->start([&context, &lateReturned] {
        ToastWindow::showTextFromWorker(&context, QStringLiteral("late"));
        lateReturned = true;
    });
    QTRY_VERIFY(lateReturned);
    QVERIFY(toasts().isEmpty());

    QVERIFY(pool->waitForDone(1000));
    // Restores the pool size for anything that runs later in the process.
    pool->setMaxThreadCount(maxThreads);
}

QTEST_MAIN(TestToastWindow)
#include "tst_toastwindow.moc"
