// scheduler: an operating system's task scheduler, simulated with objects
// (native reference with virtual functions). Six tasks of four kinds (an
// idle task, a worker, two handlers, two devices) pass packets to each other
// through queues; the scheduler runs the task of highest priority that is
// neither waiting nor held. Absent links are null pointers.
#include <cstdio>

enum { IDLE = 1, WORKER, HANDLER_A, HANDLER_B, DEVICE_A, DEVICE_B };
enum { WORK = 1, DEVICE = 2 };
static const int DATA_SIZE = 4;

struct Packet {
    Packet *link;
    int id, kind, a1;
    int a2[DATA_SIZE];

    Packet(Packet *l, int i, int k) : link(l), id(i), kind(k), a1(0), a2{0, 0, 0, 0} {}

    // appends the packet to the end of queue (null when empty); returns the queue
    Packet *append(Packet *queue)
    {
        link = nullptr;
        if (!queue)
            return this;
        Packet *last = queue;
        Packet *next = last->link;
        while (next) {
            last = next;
            next = last->link;
        }
        last->link = this;
        return queue;
    }
};

struct Scheduler;

// A task's state is three flags: a packet pending in its queue, waiting
// (suspended until a packet comes), held (taken out of the round by a task).
struct Task {
    Task *link = nullptr;
    Scheduler *scheduler;
    int id, priority;
    Packet *queue;
    bool waiting = true, pending, held = false;

    Task(Scheduler *s, int i, int p, Packet *q);
    virtual ~Task() {}
    virtual Task *step(Packet *packet) = 0;

    bool held_or_waiting() const { return held || (waiting && !pending); }

    // runs the task with the first packet of its queue, when it was waiting
    // for one; returns the task to run next
    Task *run()
    {
        Packet *packet = nullptr;
        if (waiting && pending && !held) {
            packet = queue;
            queue = packet->link;
            waiting = false;
            if (!queue)
                pending = false;
        }
        return step(packet);
    }

    // takes packet from the task running, which is current; returns the task
    // to run next: this one if it has the higher priority
    Task *receive(Task *current, Packet *packet)
    {
        if (!queue) {
            queue = packet;
            pending = true;
            if (priority > current->priority)
                return this;
        } else {
            queue = packet->append(queue);
        }
        return current;
    }
};

struct Scheduler {
    Task *tasks[7] = {};
    Task *list = nullptr, *current = nullptr;
    int sent = 0, holds = 0, checksum = 0;

    // tasks are kept in a list, the last added first
    void add(Task *task)
    {
        task->link = list;
        list = task;
        tasks[task->id] = task;
    }

    void schedule()
    {
        Task *task = list;
        while (task) {
            if (task->held_or_waiting()) {
                task = task->link;
            } else {
                current = task;
                task = task->run();
            }
        }
    }

    Task *release(int id)
    {
        Task *task = tasks[id];
        task->held = false;
        if (task->priority > current->priority)
            return task;
        return current;
    }

    Task *hold_current()
    {
        holds = holds + 1;
        current->held = true;
        return current->link;
    }

    Task *suspend_current()
    {
        current->waiting = true;
        return current;
    }

    // sends packet to the task its id names, from the current task
    Task *deliver(Packet *packet)
    {
        Task *task = tasks[packet->id];
        sent = sent + 1;
        packet->link = nullptr;
        packet->id = current->id;
        return task->receive(current, packet);
    }
};

Task::Task(Scheduler *s, int i, int p, Packet *q)
    : scheduler(s), id(i), priority(p), queue(q), pending(q != nullptr)
{
    s->add(this);
}

struct IdleTask : Task {
    int seed = 1, count;

    IdleTask(Scheduler *s, int i, int p, int c) : Task(s, i, p, nullptr), count(c)
    {
        // the idle task is the one running at the start
        waiting = false;
    }

    // wakes one of the two devices, chosen by a generator, until its count runs out
    Task *step(Packet *) override
    {
        count = count - 1;
        if (count == 0)
            return scheduler->hold_current();
        seed = (seed * 171) % 30269;
        if (seed % 2 == 0)
            return scheduler->release(DEVICE_A);
        return scheduler->release(DEVICE_B);
    }
};

struct WorkerTask : Task {
    int target = HANDLER_A, letter = 0;

    WorkerTask(Scheduler *s, int i, int p, Packet *q) : Task(s, i, p, q) {}

    // fills a work packet with letters and sends it to each handler in turn
    Task *step(Packet *packet) override
    {
        if (!packet)
            return scheduler->suspend_current();
        target = target == HANDLER_A ? HANDLER_B : HANDLER_A;
        packet->id = target;
        packet->a1 = 0;
        for (int i = 0; i < DATA_SIZE; i++) {
            letter = letter + 1;
            if (letter > 26)
                letter = 1;
            packet->a2[i] = letter;
        }
        return scheduler->deliver(packet);
    }
};

struct HandlerTask : Task {
    Packet *work = nullptr, *devices = nullptr;

    HandlerTask(Scheduler *s, int i, int p, Packet *q) : Task(s, i, p, q) {}

    // keeps work packets and device packets in two queues; sends one letter
    // of the first work packet to a device with each device packet, and the
    // work packet back to the worker once its letters are sent
    Task *step(Packet *packet) override
    {
        if (packet) {
            if (packet->kind == WORK)
                work = packet->append(work);
            else
                devices = packet->append(devices);
        }
        if (work) {
            int count = work->a1;
            if (count < DATA_SIZE) {
                if (devices) {
                    Packet *device = devices;
                    devices = device->link;
                    device->a1 = work->a2[count];
                    work->a1 = count + 1;
                    return scheduler->deliver(device);
                }
            } else {
                Packet *done = work;
                work = work->link;
                return scheduler->deliver(done);
            }
        }
        return scheduler->suspend_current();
    }
};

struct DeviceTask : Task {
    Packet *packet = nullptr;

    DeviceTask(Scheduler *s, int i, int p) : Task(s, i, p, nullptr) {}

    // holds a packet until it runs again, then sends it back
    Task *step(Packet *p) override
    {
        if (!p) {
            Packet *held = packet;
            if (!held)
                return scheduler->suspend_current();
            packet = nullptr;
            return scheduler->deliver(held);
        }
        packet = p;
        scheduler->checksum = scheduler->checksum + p->a1;
        if (scheduler->checksum >= 1000000)
            scheduler->checksum = scheduler->checksum - 1000000;
        return scheduler->hold_current();
    }
};

// one run of the simulation, with an idle task that runs count times; the
// packets and tasks live as long as the run
static void simulate(int count, Scheduler &s)
{
    IdleTask idle(&s, IDLE, 0, count);
    Packet w1(nullptr, WORKER, WORK), w2(&w1, WORKER, WORK);
    WorkerTask worker(&s, WORKER, 1000, &w2);
    Packet a1(nullptr, DEVICE_A, DEVICE), a2(&a1, DEVICE_A, DEVICE), a3(&a2, DEVICE_A, DEVICE);
    HandlerTask handler_a(&s, HANDLER_A, 2000, &a3);
    Packet b1(nullptr, DEVICE_B, DEVICE), b2(&b1, DEVICE_B, DEVICE), b3(&b2, DEVICE_B, DEVICE);
    HandlerTask handler_b(&s, HANDLER_B, 3000, &b3);
    DeviceTask device_a(&s, DEVICE_A, 4000);
    DeviceTask device_b(&s, DEVICE_B, 5000);
    s.schedule();
}

int main()
{
    int sent = 0, holds = 0, checksum = 0;
    for (int r = 0; r < 40; r++) {
        Scheduler s;
        simulate(10000, s);
        sent = sent + s.sent;
        holds = holds + s.holds;
        checksum = checksum + s.checksum;
        if (checksum >= 1000000)
            checksum = checksum - 1000000;
    }
    std::printf("packets sent = %d\n", sent);
    std::printf("holds = %d\n", holds);
    std::printf("checksum = %d\n", checksum);
    return 0;
}
