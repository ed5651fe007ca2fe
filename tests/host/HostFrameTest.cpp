// The host's frame: the two batchers set in the renderer, one drawn and presented frame per
// RunFrame after the tasks, skipped while the device is lost and drawn again once it is reset.
#include "host/Host.h"

#include "core/ConfigVars.h"
#include "core/FrameTime.h"
#include "core/Singletons.h"
#include "scene/CPGameObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(HostFrame, DrawsOneFrameAfterTheTasksAndRecoversFromALostDevice) {
    Cfg::ResetDefaults();
    Host host;
    CPRender& render = host.Render();
    EXPECT_EQ(render.GetStaticBatcher().Get(), &host.StaticBatcher());
    EXPECT_EQ(render.GetDynamicBatcher().Get(), &host.DynamicBatcher());
    D3D9RecordingDevice& device = host.RenderDevice();

    render.AddLine(0xFFFFFFFFu, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    ASSERT_TRUE(host.RunFrame(0.02f));
    EXPECT_EQ(device.PresentCount(), 1);
    EXPECT_EQ(device.CallsNamed("DrawPrimitiveUP").size(), 1u);
    EXPECT_TRUE(render.Lines.empty());

    // Lost and not yet resettable: the frame runs, but nothing is drawn (RunFrame says it was
    // not presented) and the gathered lines are dropped.
    device.LoseDevice(false);
    render.AddLine(0xFFFFFFFFu, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    const int32_t frame = FrameNumber;
    EXPECT_FALSE(host.RunFrame(0.02f));
    EXPECT_EQ(FrameNumber, frame + 1);
    EXPECT_EQ(device.PresentCount(), 1);
    EXPECT_EQ(device.SceneCount(), 1);
    EXPECT_TRUE(render.Lines.empty());

    // Resettable: the host resets the device and the frame is drawn again.
    device.LoseDevice(true);
    ASSERT_TRUE(host.RunFrame(0.02f));
    EXPECT_EQ(device.ResetCount(), 1);
    EXPECT_EQ(device.PresentCount(), 2);
}

TEST(HostFrame, TheDeviceLogStaysBoundedOverLongRuns) {
    Cfg::ResetDefaults();
    Host host;
    size_t largest = 0;
    for (int i = 0; i < 4000; ++i) {
        host.RunFrame(0.01f);
        largest = std::max(largest, host.RenderDevice().Calls().size());
    }
    EXPECT_LE(largest, size_t{1 << 16} + 1000);
    // A dump taken at any point holds its whole frame.
    const std::string dump = host.DumpFrame(0.01f);
    EXPECT_EQ(dump.rfind("  BeginScene\n", 0), 0u);
    EXPECT_NE(dump.find("  Present\n"), std::string::npos);
}


// Counts its steps; the first step may list more tasks.
class CountingTask final : public CPTask {
public:
    void Update() override {
        ++Steps;
        if (OnFirstStep) {
            std::function<void()> listMore = std::move(OnFirstStep);
            OnFirstStep = nullptr;
            listMore();
        }
    }
    int GetKind() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(CountingTask); }
    std::string GetTypeName() const override { return "CountingTask"; }
    int Steps = 0;
    std::function<void()> OnFirstStep;
};

TEST(HostFrame, EveryListedTaskStepsOnceAFrame) {
    // A task stopped and added again is listed twice; tasks listed by an update while the list
    // is walked step in that frame when they come after it. Each steps once a frame, and the twice-listed task is listed once afterwards.
    Cfg::ResetDefaults();
    Host host;
    CPScheduler& scheduler = host.Scheduler();
    std::vector<std::unique_ptr<CountingTask>> tasks;
    const auto make = [&](int32_t priority) {
        tasks.push_back(std::make_unique<CountingTask>());
        tasks.back()->Priority = priority;
        EXPECT_TRUE(scheduler.AddTask(CPtr<CountingTask>(tasks.back().get())));
        return tasks.back().get();
    };
    CountingTask* first = make(100);
    CountingTask* twice = make(100);
    make(100);
    twice->Stop();
    ASSERT_TRUE(scheduler.AddTask(CPtr<CountingTask>(twice)));
    const auto listed = [&scheduler](const CPTask* task) {
        return std::count_if(scheduler.Tasks.begin(), scheduler.Tasks.end(),
                             [task](const CPtr<CPTask>& entry) { return entry.Get() == task; });
    };
    ASSERT_EQ(listed(twice), 2);
    first->OnFirstStep = [&] {
        for (int i = 0; i < 60; ++i) {
            make(200);
        }
    };

    host.RunFrame(0.02f);
    EXPECT_EQ(tasks.size(), 63u);
    for (const std::unique_ptr<CountingTask>& task : tasks) {
        EXPECT_EQ(task->Steps, 1);
    }
    EXPECT_EQ(listed(twice), 1);
    host.RunFrame(0.02f);
    for (const std::unique_ptr<CountingTask>& task : tasks) {
        EXPECT_EQ(task->Steps, 2);
    }
    scheduler.Tasks.remove_if([&tasks](const CPtr<CPTask>& entry) {
        return std::any_of(tasks.begin(), tasks.end(), [&entry](const auto& task) { return task.get() == entry.Get(); });
    });
}

TEST(HostFrame, ATaskOutlivingItsHostStepsInTheNextHostsFirstFrame) {
    // Whether a walk has met a task is kept on the task: a task stepped by one host's frames
    // must not pass for met by the first walks of the next host.
    Cfg::ResetDefaults();
    CountingTask task;
    for (int hostNumber = 1; hostNumber <= 3; ++hostNumber) {
        Host host;
        task.Stop();
        ASSERT_TRUE(host.Scheduler().AddTask(CPtr<CountingTask>(&task)));
        for (int frame = 1; frame <= hostNumber; ++frame) {
            host.RunFrame(0.02f);
        }
        host.Scheduler().Tasks.remove_if([&task](const CPtr<CPTask>& entry) { return entry.Get() == &task; });
    }
    EXPECT_EQ(task.Steps, 1 + 2 + 3);
}

}  // namespace
