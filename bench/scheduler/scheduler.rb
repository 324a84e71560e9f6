# scheduler: an operating system's task scheduler, simulated with objects.
# Six tasks of four kinds (an idle task, a worker, two handlers, two
# devices) pass packets to each other through queues; the scheduler runs
# the task of highest priority that is neither waiting nor held. Absent
# links are nil.

IDLE = 1
WORKER = 2
HANDLER_A = 3
HANDLER_B = 4
DEVICE_A = 5
DEVICE_B = 6
WORK = 1
DEVICE = 2
DATA_SIZE = 4

class Packet
  attr_accessor :link, :id, :kind, :a1, :a2

  def initialize(link, id, kind)
    @link = link
    @id = id
    @kind = kind
    @a1 = 0
    @a2 = [0, 0, 0, 0]
  end

  # appends the packet to the end of queue (nil when empty); returns the queue
  def append(queue)
    @link = nil
    return self if queue.nil?
    last = queue
    nxt = last.link
    until nxt.nil?
      last = nxt
      nxt = last.link
    end
    last.link = self
    queue
  end
end

# A task's state is three flags: a packet pending in its queue, waiting
# (suspended until a packet comes), held (taken out of the round by a task).
class Task
  attr_accessor :link, :id, :priority, :held, :waiting

  def init(scheduler, id, priority, queue)
    @scheduler = scheduler
    @id = id
    @priority = priority
    @queue = queue
    @waiting = true
    @pending = !queue.nil?
    @held = false
    scheduler.add(self)
  end

  def held_or_waiting
    @held || (@waiting && !@pending)
  end

  # runs the task with the first packet of its queue, when it was waiting
  # for one; returns the task to run next
  def run
    packet = nil
    if @waiting && @pending && !@held
      packet = @queue
      @queue = packet.link
      @waiting = false
      @pending = false if @queue.nil?
    end
    step(packet)
  end

  # takes packet from the task running, which is current; returns the task
  # to run next: this one if it has the higher priority
  def receive(current, packet)
    if @queue.nil?
      @queue = packet
      @pending = true
      return self if @priority > current.priority
    else
      @queue = packet.append(@queue)
    end
    current
  end
end

class IdleTask < Task
  def initialize(scheduler, id, priority, count)
    @seed = 1
    @count = count
    init(scheduler, id, priority, nil)
    # the idle task is the one running at the start
    @waiting = false
  end

  # wakes one of the two devices, chosen by a generator, until its count runs out
  def step(packet)
    s = @scheduler
    @count = @count - 1
    return s.hold_current if @count == 0
    @seed = (@seed * 171) % 30269
    return s.release(DEVICE_A) if @seed % 2 == 0
    s.release(DEVICE_B)
  end
end

class WorkerTask < Task
  def initialize(scheduler, id, priority, queue)
    @target = HANDLER_A
    @letter = 0
    init(scheduler, id, priority, queue)
  end

  # fills a work packet with letters and sends it to each handler in turn
  def step(packet)
    s = @scheduler
    return s.suspend_current if packet.nil?
    if @target == HANDLER_A
      @target = HANDLER_B
    else
      @target = HANDLER_A
    end
    packet.id = @target
    packet.a1 = 0
    data = packet.a2
    i = 0
    while i < DATA_SIZE
      letter = @letter + 1
      letter = 1 if letter > 26
      @letter = letter
      data[i] = letter
      i = i + 1
    end
    s.deliver(packet)
  end
end

class HandlerTask < Task
  def initialize(scheduler, id, priority, queue)
    @work = nil
    @devices = nil
    init(scheduler, id, priority, queue)
  end

  # keeps work packets and device packets in two queues; sends one letter of
  # the first work packet to a device with each device packet, and the work
  # packet back to the worker once its letters are sent
  def step(packet)
    s = @scheduler
    unless packet.nil?
      if packet.kind == WORK
        @work = packet.append(@work)
      else
        @devices = packet.append(@devices)
      end
    end
    work = @work
    unless work.nil?
      count = work.a1
      if count < DATA_SIZE
        device = @devices
        unless device.nil?
          @devices = device.link
          device.a1 = work.a2[count]
          work.a1 = count + 1
          return s.deliver(device)
        end
      else
        @work = work.link
        return s.deliver(work)
      end
    end
    s.suspend_current
  end
end

class DeviceTask < Task
  def initialize(scheduler, id, priority)
    @packet = nil
    init(scheduler, id, priority, nil)
  end

  # holds a packet until it runs again, then sends it back
  def step(packet)
    s = @scheduler
    if packet.nil?
      held = @packet
      return s.suspend_current if held.nil?
      @packet = nil
      return s.deliver(held)
    end
    @packet = packet
    s.checksum = s.checksum + packet.a1
    s.checksum = s.checksum - 1000000 if s.checksum >= 1000000
    s.hold_current
  end
end

class Scheduler
  attr_accessor :sent, :holds, :checksum

  def initialize
    @tasks = Array.new(7)
    @list = nil
    @current = nil
    @sent = 0
    @holds = 0
    @checksum = 0
  end

  # tasks are kept in a list, the last added first
  def add(task)
    task.link = @list
    @list = task
    @tasks[task.id] = task
  end

  def schedule
    task = @list
    until task.nil?
      if task.held_or_waiting
        task = task.link
      else
        @current = task
        task = task.run
      end
    end
  end

  def release(id)
    task = @tasks[id]
    task.held = false
    return task if task.priority > @current.priority
    @current
  end

  def hold_current
    @holds = @holds + 1
    current = @current
    current.held = true
    current.link
  end

  def suspend_current
    current = @current
    current.waiting = true
    current
  end

  # sends packet to the task its id names, from the current task
  def deliver(packet)
    task = @tasks[packet.id]
    @sent = @sent + 1
    packet.link = nil
    packet.id = @current.id
    task.receive(@current, packet)
  end
end

# one run of the simulation, with an idle task that runs count times
def simulate(count)
  s = Scheduler.new
  IdleTask.new(s, IDLE, 0, count)
  queue = Packet.new(nil, WORKER, WORK)
  queue = Packet.new(queue, WORKER, WORK)
  WorkerTask.new(s, WORKER, 1000, queue)
  queue = Packet.new(nil, DEVICE_A, DEVICE)
  queue = Packet.new(queue, DEVICE_A, DEVICE)
  queue = Packet.new(queue, DEVICE_A, DEVICE)
  HandlerTask.new(s, HANDLER_A, 2000, queue)
  queue = Packet.new(nil, DEVICE_B, DEVICE)
  queue = Packet.new(queue, DEVICE_B, DEVICE)
  queue = Packet.new(queue, DEVICE_B, DEVICE)
  HandlerTask.new(s, HANDLER_B, 3000, queue)
  DeviceTask.new(s, DEVICE_A, 4000)
  DeviceTask.new(s, DEVICE_B, 5000)
  s.schedule
  s
end

def main(rounds, count)
  sent = 0
  holds = 0
  checksum = 0
  r = 0
  while r < rounds
    s = simulate(count)
    sent = sent + s.sent
    holds = holds + s.holds
    checksum = checksum + s.checksum
    checksum = checksum - 1000000 if checksum >= 1000000
    r = r + 1
  end
  puts "packets sent = " + sent.to_s
  puts "holds = " + holds.to_s
  puts "checksum = " + checksum.to_s
end

main(40, 10000)
