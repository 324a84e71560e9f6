# scheduler: an operating system's task scheduler, simulated with objects.
# Six tasks of four kinds (an idle task, a worker, two handlers, two
# devices) pass packets to each other through queues; the scheduler runs
# the task of highest priority that is neither waiting nor held. Absent
# links are None.

IDLE, WORKER, HANDLER_A, HANDLER_B, DEVICE_A, DEVICE_B = 1, 2, 3, 4, 5, 6
WORK, DEVICE = 1, 2
DATA_SIZE = 4


class Packet:
    def __init__(self, link, id, kind):
        self.link = link
        self.id = id
        self.kind = kind
        self.a1 = 0
        self.a2 = [0, 0, 0, 0]

    # appends the packet to the end of queue (None when empty); returns the queue
    def append(self, queue):
        self.link = None
        if queue is None:
            return self
        last = queue
        next = last.link
        while next is not None:
            last = next
            next = last.link
        last.link = self
        return queue


# A task's state is three flags: a packet pending in its queue, waiting
# (suspended until a packet comes), held (taken out of the round by a task).
class Task:
    def init(self, scheduler, id, priority, queue):
        self.scheduler = scheduler
        self.id = id
        self.priority = priority
        self.queue = queue
        self.waiting = True
        self.pending = queue is not None
        self.held = False
        scheduler.add(self)

    def held_or_waiting(self):
        return self.held or (self.waiting and not self.pending)

    # runs the task with the first packet of its queue, when it was waiting
    # for one; returns the task to run next
    def run(self):
        packet = None
        if self.waiting and self.pending and not self.held:
            packet = self.queue
            self.queue = packet.link
            self.waiting = False
            if self.queue is None:
                self.pending = False
        return self.step(packet)

    # takes packet from the task running, which is current; returns the task
    # to run next: this one if it has the higher priority
    def receive(self, current, packet):
        if self.queue is None:
            self.queue = packet
            self.pending = True
            if self.priority > current.priority:
                return self
        else:
            self.queue = packet.append(self.queue)
        return current


class IdleTask(Task):
    def __init__(self, scheduler, id, priority, count):
        self.seed = 1
        self.count = count
        self.init(scheduler, id, priority, None)
        # the idle task is the one running at the start
        self.waiting = False

    # wakes one of the two devices, chosen by a generator, until its count runs out
    def step(self, packet):
        s = self.scheduler
        self.count = self.count - 1
        if self.count == 0:
            return s.hold_current()
        self.seed = (self.seed * 171) % 30269
        if self.seed % 2 == 0:
            return s.release(DEVICE_A)
        return s.release(DEVICE_B)


class WorkerTask(Task):
    def __init__(self, scheduler, id, priority, queue):
        self.target = HANDLER_A
        self.letter = 0
        self.init(scheduler, id, priority, queue)

    # fills a work packet with letters and sends it to each handler in turn
    def step(self, packet):
        s = self.scheduler
        if packet is None:
            return s.suspend_current()
        if self.target == HANDLER_A:
            self.target = HANDLER_B
        else:
            self.target = HANDLER_A
        packet.id = self.target
        packet.a1 = 0
        data = packet.a2
        i = 0
        while i < DATA_SIZE:
            letter = self.letter + 1
            if letter > 26:
                letter = 1
            self.letter = letter
            data[i] = letter
            i = i + 1
        return s.deliver(packet)


class HandlerTask(Task):
    def __init__(self, scheduler, id, priority, queue):
        self.work = None
        self.devices = None
        self.init(scheduler, id, priority, queue)

    # keeps work packets and device packets in two queues; sends one letter
    # of the first work packet to a device with each device packet, and the
    # work packet back to the worker once its letters are sent
    def step(self, packet):
        s = self.scheduler
        if packet is not None:
            if packet.kind == WORK:
                self.work = packet.append(self.work)
            else:
                self.devices = packet.append(self.devices)
        work = self.work
        if work is not None:
            count = work.a1
            if count < DATA_SIZE:
                device = self.devices
                if device is not None:
                    self.devices = device.link
                    device.a1 = work.a2[count]
                    work.a1 = count + 1
                    return s.deliver(device)
            else:
                self.work = work.link
                return s.deliver(work)
        return s.suspend_current()


class DeviceTask(Task):
    def __init__(self, scheduler, id, priority):
        self.packet = None
        self.init(scheduler, id, priority, None)

    # holds a packet until it runs again, then sends it back
    def step(self, packet):
        s = self.scheduler
        if packet is None:
            held = self.packet
            if held is None:
                return s.suspend_current()
            self.packet = None
            return s.deliver(held)
        self.packet = packet
        s.checksum = s.checksum + packet.a1
        if s.checksum >= 1000000:
            s.checksum = s.checksum - 1000000
        return s.hold_current()


class Scheduler:
    def __init__(self):
        self.tasks = [None] * 7
        self.list = None
        self.current = None
        self.sent = 0
        self.holds = 0
        self.checksum = 0

    # tasks are kept in a list, the last added first
    def add(self, task):
        task.link = self.list
        self.list = task
        self.tasks[task.id] = task

    def schedule(self):
        task = self.list
        while task is not None:
            if task.held_or_waiting():
                task = task.link
            else:
                self.current = task
                task = task.run()

    def release(self, id):
        task = self.tasks[id]
        task.held = False
        if task.priority > self.current.priority:
            return task
        return self.current

    def hold_current(self):
        self.holds = self.holds + 1
        current = self.current
        current.held = True
        return current.link

    def suspend_current(self):
        current = self.current
        current.waiting = True
        return current

    # sends packet to the task its id names, from the current task
    def deliver(self, packet):
        task = self.tasks[packet.id]
        self.sent = self.sent + 1
        packet.link = None
        packet.id = self.current.id
        return task.receive(self.current, packet)


# one run of the simulation, with an idle task that runs count times
def simulate(count):
    s = Scheduler()
    IdleTask(s, IDLE, 0, count)
    queue = Packet(None, WORKER, WORK)
    queue = Packet(queue, WORKER, WORK)
    WorkerTask(s, WORKER, 1000, queue)
    queue = Packet(None, DEVICE_A, DEVICE)
    queue = Packet(queue, DEVICE_A, DEVICE)
    queue = Packet(queue, DEVICE_A, DEVICE)
    HandlerTask(s, HANDLER_A, 2000, queue)
    queue = Packet(None, DEVICE_B, DEVICE)
    queue = Packet(queue, DEVICE_B, DEVICE)
    queue = Packet(queue, DEVICE_B, DEVICE)
    HandlerTask(s, HANDLER_B, 3000, queue)
    DeviceTask(s, DEVICE_A, 4000)
    DeviceTask(s, DEVICE_B, 5000)
    s.schedule()
    return s


def main(rounds, count):
    sent = 0
    holds = 0
    checksum = 0
    r = 0
    while r < rounds:
        s = simulate(count)
        sent = sent + s.sent
        holds = holds + s.holds
        checksum = checksum + s.checksum
        if checksum >= 1000000:
            checksum = checksum - 1000000
        r = r + 1
    print("packets sent = " + str(sent))
    print("holds = " + str(holds))
    print("checksum = " + str(checksum))


main(40, 10000)
