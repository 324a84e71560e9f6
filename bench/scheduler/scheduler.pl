# scheduler: an operating system's task scheduler, simulated with objects.
# Six tasks of four kinds (an idle task, a worker, two handlers, two
# devices) pass packets to each other through queues; the scheduler runs
# the task of highest priority that is neither waiting nor held. Absent
# links are undef.
use strict;
use warnings;

use constant {
    IDLE => 1, WORKER => 2, HANDLER_A => 3, HANDLER_B => 4, DEVICE_A => 5, DEVICE_B => 6,
    WORK => 1, DEVICE => 2,
    DATA_SIZE => 4,
};

package Packet;

sub new {
    my ($class, $link, $id, $kind) = @_;
    return bless { link => $link, id => $id, kind => $kind, a1 => 0, a2 => [0, 0, 0, 0] }, $class;
}

# appends the packet to the end of queue (undef when empty); returns the queue
sub append {
    my ($self, $queue) = @_;
    $self->{link} = undef;
    return $self unless defined $queue;
    my $last = $queue;
    my $next = $last->{link};
    while (defined $next) {
        $last = $next;
        $next = $last->{link};
    }
    $last->{link} = $self;
    return $queue;
}

# A task's state is three flags: a packet pending in its queue, waiting
# (suspended until a packet comes), held (taken out of the round by a task).
package Task;

sub init {
    my ($self, $scheduler, $id, $priority, $queue) = @_;
    $self->{scheduler} = $scheduler;
    $self->{id} = $id;
    $self->{priority} = $priority;
    $self->{queue} = $queue;
    $self->{waiting} = 1;
    $self->{pending} = defined $queue ? 1 : 0;
    $self->{held} = 0;
    $scheduler->add($self);
    return $self;
}

sub held_or_waiting {
    my ($self) = @_;
    return $self->{held} || ($self->{waiting} && !$self->{pending});
}

# runs the task with the first packet of its queue, when it was waiting for
# one; returns the task to run next
sub run {
    my ($self) = @_;
    my $packet = undef;
    if ($self->{waiting} && $self->{pending} && !$self->{held}) {
        $packet = $self->{queue};
        $self->{queue} = $packet->{link};
        $self->{waiting} = 0;
        $self->{pending} = 0 unless defined $self->{queue};
    }
    return $self->step($packet);
}

# takes packet from the task running, which is current; returns the task to
# run next: this one if it has the higher priority
sub receive {
    my ($self, $current, $packet) = @_;
    if (!defined $self->{queue}) {
        $self->{queue} = $packet;
        $self->{pending} = 1;
        return $self if $self->{priority} > $current->{priority};
    } else {
        $self->{queue} = $packet->append($self->{queue});
    }
    return $current;
}

package IdleTask;
our @ISA = ('Task');

sub new {
    my ($class, $scheduler, $id, $priority, $count) = @_;
    my $self = bless { seed => 1, count => $count }, $class;
    $self->init($scheduler, $id, $priority, undef);
    # the idle task is the one running at the start
    $self->{waiting} = 0;
    return $self;
}

# wakes one of the two devices, chosen by a generator, until its count runs out
sub step {
    my ($self, $packet) = @_;
    my $s = $self->{scheduler};
    $self->{count} = $self->{count} - 1;
    return $s->hold_current() if $self->{count} == 0;
    $self->{seed} = ($self->{seed} * 171) % 30269;
    return $s->release(main::DEVICE_A) if $self->{seed} % 2 == 0;
    return $s->release(main::DEVICE_B);
}

package WorkerTask;
our @ISA = ('Task');

sub new {
    my ($class, $scheduler, $id, $priority, $queue) = @_;
    my $self = bless { target => main::HANDLER_A, letter => 0 }, $class;
    return $self->init($scheduler, $id, $priority, $queue);
}

# fills a work packet with letters and sends it to each handler in turn
sub step {
    my ($self, $packet) = @_;
    my $s = $self->{scheduler};
    return $s->suspend_current() unless defined $packet;
    if ($self->{target} == main::HANDLER_A) {
        $self->{target} = main::HANDLER_B;
    } else {
        $self->{target} = main::HANDLER_A;
    }
    $packet->{id} = $self->{target};
    $packet->{a1} = 0;
    my $data = $packet->{a2};
    my $i = 0;
    while ($i < main::DATA_SIZE) {
        my $letter = $self->{letter} + 1;
        $letter = 1 if $letter > 26;
        $self->{letter} = $letter;
        $data->[$i] = $letter;
        $i = $i + 1;
    }
    return $s->deliver($packet);
}

package HandlerTask;
our @ISA = ('Task');

sub new {
    my ($class, $scheduler, $id, $priority, $queue) = @_;
    my $self = bless { work => undef, devices => undef }, $class;
    return $self->init($scheduler, $id, $priority, $queue);
}

# keeps work packets and device packets in two queues; sends one letter of
# the first work packet to a device with each device packet, and the work
# packet back to the worker once its letters are sent
sub step {
    my ($self, $packet) = @_;
    my $s = $self->{scheduler};
    if (defined $packet) {
        if ($packet->{kind} == main::WORK) {
            $self->{work} = $packet->append($self->{work});
        } else {
            $self->{devices} = $packet->append($self->{devices});
        }
    }
    my $work = $self->{work};
    if (defined $work) {
        my $count = $work->{a1};
        if ($count < main::DATA_SIZE) {
            my $device = $self->{devices};
            if (defined $device) {
                $self->{devices} = $device->{link};
                $device->{a1} = $work->{a2}[$count];
                $work->{a1} = $count + 1;
                return $s->deliver($device);
            }
        } else {
            $self->{work} = $work->{link};
            return $s->deliver($work);
        }
    }
    return $s->suspend_current();
}

package DeviceTask;
our @ISA = ('Task');

sub new {
    my ($class, $scheduler, $id, $priority) = @_;
    my $self = bless { packet => undef }, $class;
    return $self->init($scheduler, $id, $priority, undef);
}

# holds a packet until it runs again, then sends it back
sub step {
    my ($self, $packet) = @_;
    my $s = $self->{scheduler};
    if (!defined $packet) {
        my $held = $self->{packet};
        return $s->suspend_current() unless defined $held;
        $self->{packet} = undef;
        return $s->deliver($held);
    }
    $self->{packet} = $packet;
    $s->{checksum} = $s->{checksum} + $packet->{a1};
    $s->{checksum} = $s->{checksum} - 1000000 if $s->{checksum} >= 1000000;
    return $s->hold_current();
}

package Scheduler;

sub new {
    my ($class) = @_;
    return bless { tasks => [], list => undef, current => undef, sent => 0, holds => 0, checksum => 0 },
        $class;
}

# tasks are kept in a list, the last added first
sub add {
    my ($self, $task) = @_;
    $task->{link} = $self->{list};
    $self->{list} = $task;
    $self->{tasks}[$task->{id}] = $task;
}

sub schedule {
    my ($self) = @_;
    my $task = $self->{list};
    while (defined $task) {
        if ($task->held_or_waiting()) {
            $task = $task->{link};
        } else {
            $self->{current} = $task;
            $task = $task->run();
        }
    }
}

sub release {
    my ($self, $id) = @_;
    my $task = $self->{tasks}[$id];
    $task->{held} = 0;
    return $task if $task->{priority} > $self->{current}{priority};
    return $self->{current};
}

sub hold_current {
    my ($self) = @_;
    $self->{holds} = $self->{holds} + 1;
    my $current = $self->{current};
    $current->{held} = 1;
    return $current->{link};
}

sub suspend_current {
    my ($self) = @_;
    my $current = $self->{current};
    $current->{waiting} = 1;
    return $current;
}

# sends packet to the task its id names, from the current task
sub deliver {
    my ($self, $packet) = @_;
    my $task = $self->{tasks}[$packet->{id}];
    $self->{sent} = $self->{sent} + 1;
    $packet->{link} = undef;
    $packet->{id} = $self->{current}{id};
    return $task->receive($self->{current}, $packet);
}

package main;

# one run of the simulation, with an idle task that runs count times
sub simulate {
    my ($count) = @_;
    my $s = Scheduler->new();
    IdleTask->new($s, IDLE, 0, $count);
    my $queue = Packet->new(undef, WORKER, WORK);
    $queue = Packet->new($queue, WORKER, WORK);
    WorkerTask->new($s, WORKER, 1000, $queue);
    $queue = Packet->new(undef, DEVICE_A, DEVICE);
    $queue = Packet->new($queue, DEVICE_A, DEVICE);
    $queue = Packet->new($queue, DEVICE_A, DEVICE);
    HandlerTask->new($s, HANDLER_A, 2000, $queue);
    $queue = Packet->new(undef, DEVICE_B, DEVICE);
    $queue = Packet->new($queue, DEVICE_B, DEVICE);
    $queue = Packet->new($queue, DEVICE_B, DEVICE);
    HandlerTask->new($s, HANDLER_B, 3000, $queue);
    DeviceTask->new($s, DEVICE_A, 4000);
    DeviceTask->new($s, DEVICE_B, 5000);
    $s->schedule();
    return $s;
}

sub run_all {
    my ($rounds, $count) = @_;
    my ($sent, $holds, $checksum) = (0, 0, 0);
    my $r = 0;
    while ($r < $rounds) {
        my $s = simulate($count);
        $sent = $sent + $s->{sent};
        $holds = $holds + $s->{holds};
        $checksum = $checksum + $s->{checksum};
        $checksum = $checksum - 1000000 if $checksum >= 1000000;
        # the tasks and the scheduler refer to each other: break the cycle
        $s->{list} = undef;
        $s->{current} = undef;
        $s->{tasks} = undef;
        $r = $r + 1;
    }
    print "packets sent = $sent\n";
    print "holds = $holds\n";
    print "checksum = $checksum\n";
}

run_all(40, 10000);
