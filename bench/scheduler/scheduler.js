// scheduler: an operating system's task scheduler, simulated with objects.
// Six tasks of four kinds (an idle task, a worker, two handlers, two
// devices) pass packets to each other through queues; the scheduler runs
// the task of highest priority that is neither waiting nor held. Absent
// links are null.
const IDLE = 1, WORKER = 2, HANDLER_A = 3, HANDLER_B = 4, DEVICE_A = 5, DEVICE_B = 6;
const WORK = 1, DEVICE = 2;
const DATA_SIZE = 4;

class Packet {
  constructor(link, id, kind) {
    this.link = link;
    this.id = id;
    this.kind = kind;
    this.a1 = 0;
    this.a2 = [0, 0, 0, 0];
  }

  // appends the packet to the end of queue (null when empty); returns the queue
  append(queue) {
    this.link = null;
    if (queue === null) return this;
    let last = queue;
    let next = last.link;
    while (next !== null) {
      last = next;
      next = last.link;
    }
    last.link = this;
    return queue;
  }
}

// A task's state is three flags: a packet pending in its queue, waiting
// (suspended until a packet comes), held (taken out of the round by a task).
class Task {
  constructor(scheduler, id, priority, queue) {
    this.link = null;
    this.scheduler = scheduler;
    this.id = id;
    this.priority = priority;
    this.queue = queue;
    this.waiting = true;
    this.pending = queue !== null;
    this.held = false;
  }

  heldOrWaiting() {
    return this.held || (this.waiting && !this.pending);
  }

  // runs the task with the first packet of its queue, when it was waiting
  // for one; returns the task to run next
  run() {
    let packet = null;
    if (this.waiting && this.pending && !this.held) {
      packet = this.queue;
      this.queue = packet.link;
      this.waiting = false;
      if (this.queue === null) this.pending = false;
    }
    return this.step(packet);
  }

  // takes packet from the task running, which is current; returns the task
  // to run next: this one if it has the higher priority
  receive(current, packet) {
    if (this.queue === null) {
      this.queue = packet;
      this.pending = true;
      if (this.priority > current.priority) return this;
    } else {
      this.queue = packet.append(this.queue);
    }
    return current;
  }
}

class IdleTask extends Task {
  constructor(scheduler, id, priority, count) {
    super(scheduler, id, priority, null);
    this.seed = 1;
    this.count = count;
    scheduler.add(this);
    // the idle task is the one running at the start
    this.waiting = false;
  }

  // wakes one of the two devices, chosen by a generator, until its count runs out
  step(packet) {
    const s = this.scheduler;
    this.count = this.count - 1;
    if (this.count === 0) return s.holdCurrent();
    this.seed = (this.seed * 171) % 30269;
    if (this.seed % 2 === 0) return s.release(DEVICE_A);
    return s.release(DEVICE_B);
  }
}

class WorkerTask extends Task {
  constructor(scheduler, id, priority, queue) {
    super(scheduler, id, priority, queue);
    this.target = HANDLER_A;
    this.letter = 0;
    scheduler.add(this);
  }

  // fills a work packet with letters and sends it to each handler in turn
  step(packet) {
    const s = this.scheduler;
    if (packet === null) return s.suspendCurrent();
    if (this.target === HANDLER_A) this.target = HANDLER_B;
    else this.target = HANDLER_A;
    packet.id = this.target;
    packet.a1 = 0;
    const data = packet.a2;
    let i = 0;
    while (i < DATA_SIZE) {
      let letter = this.letter + 1;
      if (letter > 26) letter = 1;
      this.letter = letter;
      data[i] = letter;
      i = i + 1;
    }
    return s.deliver(packet);
  }
}

class HandlerTask extends Task {
  constructor(scheduler, id, priority, queue) {
    super(scheduler, id, priority, queue);
    this.work = null;
    this.devices = null;
    scheduler.add(this);
  }

  // keeps work packets and device packets in two queues; sends one letter of
  // the first work packet to a device with each device packet, and the work
  // packet back to the worker once its letters are sent
  step(packet) {
    const s = this.scheduler;
    if (packet !== null) {
      if (packet.kind === WORK) this.work = packet.append(this.work);
      else this.devices = packet.append(this.devices);
    }
    const work = this.work;
    if (work !== null) {
      const count = work.a1;
      if (count < DATA_SIZE) {
        const device = this.devices;
        if (device !== null) {
          this.devices = device.link;
          device.a1 = work.a2[count];
          work.a1 = count + 1;
          return s.deliver(device);
        }
      } else {
        this.work = work.link;
        return s.deliver(work);
      }
    }
    return s.suspendCurrent();
  }
}

class DeviceTask extends Task {
  constructor(scheduler, id, priority) {
    super(scheduler, id, priority, null);
    this.packet = null;
    scheduler.add(this);
  }

  // holds a packet until it runs again, then sends it back
  step(packet) {
    const s = this.scheduler;
    if (packet === null) {
      const held = this.packet;
      if (held === null) return s.suspendCurrent();
      this.packet = null;
      return s.deliver(held);
    }
    this.packet = packet;
    s.checksum = s.checksum + packet.a1;
    if (s.checksum >= 1000000) s.checksum = s.checksum - 1000000;
    return s.holdCurrent();
  }
}

class Scheduler {
  constructor() {
    this.tasks = new Array(7).fill(null);
    this.list = null;
    this.current = null;
    this.sent = 0;
    this.holds = 0;
    this.checksum = 0;
  }

  // tasks are kept in a list, the last added first
  add(task) {
    task.link = this.list;
    this.list = task;
    this.tasks[task.id] = task;
  }

  schedule() {
    let task = this.list;
    while (task !== null) {
      if (task.heldOrWaiting()) {
        task = task.link;
      } else {
        this.current = task;
        task = task.run();
      }
    }
  }

  release(id) {
    const task = this.tasks[id];
    task.held = false;
    if (task.priority > this.current.priority) return task;
    return this.current;
  }

  holdCurrent() {
    this.holds = this.holds + 1;
    const current = this.current;
    current.held = true;
    return current.link;
  }

  suspendCurrent() {
    const current = this.current;
    current.waiting = true;
    return current;
  }

  // sends packet to the task its id names, from the current task
  deliver(packet) {
    const task = this.tasks[packet.id];
    this.sent = this.sent + 1;
    packet.link = null;
    packet.id = this.current.id;
    return task.receive(this.current, packet);
  }
}

// one run of the simulation, with an idle task that runs count times
function simulate(count) {
  const s = new Scheduler();
  new IdleTask(s, IDLE, 0, count);
  let queue = new Packet(null, WORKER, WORK);
  queue = new Packet(queue, WORKER, WORK);
  new WorkerTask(s, WORKER, 1000, queue);
  queue = new Packet(null, DEVICE_A, DEVICE);
  queue = new Packet(queue, DEVICE_A, DEVICE);
  queue = new Packet(queue, DEVICE_A, DEVICE);
  new HandlerTask(s, HANDLER_A, 2000, queue);
  queue = new Packet(null, DEVICE_B, DEVICE);
  queue = new Packet(queue, DEVICE_B, DEVICE);
  queue = new Packet(queue, DEVICE_B, DEVICE);
  new HandlerTask(s, HANDLER_B, 3000, queue);
  new DeviceTask(s, DEVICE_A, 4000);
  new DeviceTask(s, DEVICE_B, 5000);
  s.schedule();
  return s;
}

function main(rounds, count) {
  let sent = 0, holds = 0, checksum = 0;
  let r = 0;
  while (r < rounds) {
    const s = simulate(count);
    sent = sent + s.sent;
    holds = holds + s.holds;
    checksum = checksum + s.checksum;
    if (checksum >= 1000000) checksum = checksum - 1000000;
    r = r + 1;
  }
  console.log("packets sent = " + sent);
  console.log("holds = " + holds);
  console.log("checksum = " + checksum);
}

main(40, 10000);
