# scheduler: an operating system's task scheduler, simulated with objects.
# Six tasks of four kinds (an idle task, a worker, two handlers, two
# devices) pass packets to each other through queues; the scheduler runs
# the task of highest priority that is neither waiting nor held. Absent
# links are the empty string; another object's fields are read and written
# through its methods.
set IDLE 1
set WORKER 2
set HANDLER_A 3
set HANDLER_B 4
set DEVICE_A 5
set DEVICE_B 6
set WORK 1
set DEVICE 2
set DATA_SIZE 4

oo::class create Packet {
    variable link id kind a1 a2
    constructor {l i k} {
        set link $l
        set id $i
        set kind $k
        set a1 0
        set a2 {0 0 0 0}
    }
    method link {} { return $link }
    method set_link {v} { set link $v }
    method id {} { return $id }
    method set_id {v} { set id $v }
    method kind {} { return $kind }
    method a1 {} { return $a1 }
    method set_a1 {v} { set a1 $v }
    method a2 {i} { return [lindex $a2 $i] }
    method set_a2 {i v} { lset a2 $i $v }
    # appends the packet to the end of queue ("" when empty); returns the queue
    method append {queue} {
        set link ""
        if {$queue eq ""} { return [self] }
        set last $queue
        set next [$last link]
        while {$next ne ""} {
            set last $next
            set next [$last link]
        }
        $last set_link [self]
        return $queue
    }
}

# A task's state is three flags: a packet pending in its queue, waiting
# (suspended until a packet comes), held (taken out of the round by a task).
oo::class create Task {
    variable link scheduler id priority queue waiting pending held
    method init {s i p q} {
        set link ""
        set scheduler $s
        set id $i
        set priority $p
        set queue $q
        set waiting 1
        set pending [expr {$q ne ""}]
        set held 0
        $s add [self]
    }
    method link {} { return $link }
    method set_link {v} { set link $v }
    method id {} { return $id }
    method priority {} { return $priority }
    method set_held {v} { set held $v }
    method set_waiting {v} { set waiting $v }
    method held_or_waiting {} {
        return [expr {$held || ($waiting && !$pending)}]
    }
    # runs the task with the first packet of its queue, when it was waiting
    # for one; returns the task to run next
    method run {} {
        set packet ""
        if {$waiting && $pending && !$held} {
            set packet $queue
            set queue [$packet link]
            set waiting 0
            if {$queue eq ""} { set pending 0 }
        }
        return [my step $packet]
    }
    # takes packet from the task running, which is current; returns the task
    # to run next: this one if it has the higher priority
    method receive {current packet} {
        if {$queue eq ""} {
            set queue $packet
            set pending 1
            if {$priority > [$current priority]} { return [self] }
        } else {
            set queue [$packet append $queue]
        }
        return $current
    }
}

oo::class create IdleTask {
    superclass Task
    variable scheduler waiting seed count
    constructor {s i p c} {
        set seed 1
        set count $c
        my init $s $i $p ""
        # the idle task is the one running at the start
        set waiting 0
    }
    # wakes one of the two devices, chosen by a generator, until its count runs out
    method step {packet} {
        incr count -1
        if {$count == 0} { return [$scheduler hold_current] }
        set seed [expr {($seed * 171) % 30269}]
        if {$seed % 2 == 0} { return [$scheduler release $::DEVICE_A] }
        return [$scheduler release $::DEVICE_B]
    }
}

oo::class create WorkerTask {
    superclass Task
    variable scheduler target letter
    constructor {s i p q} {
        set target $::HANDLER_A
        set letter 0
        my init $s $i $p $q
    }
    # fills a work packet with letters and sends it to each handler in turn
    method step {packet} {
        if {$packet eq ""} { return [$scheduler suspend_current] }
        if {$target == $::HANDLER_A} {
            set target $::HANDLER_B
        } else {
            set target $::HANDLER_A
        }
        $packet set_id $target
        $packet set_a1 0
        set i 0
        while {$i < $::DATA_SIZE} {
            incr letter
            if {$letter > 26} { set letter 1 }
            $packet set_a2 $i $letter
            incr i
        }
        return [$scheduler deliver $packet]
    }
}

oo::class create HandlerTask {
    superclass Task
    variable scheduler work devices
    constructor {s i p q} {
        set work ""
        set devices ""
        my init $s $i $p $q
    }
    # keeps work packets and device packets in two queues; sends one letter
    # of the first work packet to a device with each device packet, and the
    # work packet back to the worker once its letters are sent
    method step {packet} {
        if {$packet ne ""} {
            if {[$packet kind] == $::WORK} {
                set work [$packet append $work]
            } else {
                set devices [$packet append $devices]
            }
        }
        if {$work ne ""} {
            set count [$work a1]
            if {$count < $::DATA_SIZE} {
                if {$devices ne ""} {
                    set device $devices
                    set devices [$device link]
                    $device set_a1 [$work a2 $count]
                    $work set_a1 [expr {$count + 1}]
                    return [$scheduler deliver $device]
                }
            } else {
                set done $work
                set work [$work link]
                return [$scheduler deliver $done]
            }
        }
        return [$scheduler suspend_current]
    }
}

oo::class create DeviceTask {
    superclass Task
    variable scheduler packet
    constructor {s i p} {
        set packet ""
        my init $s $i $p ""
    }
    # holds a packet until it runs again, then sends it back
    method step {p} {
        if {$p eq ""} {
            set held $packet
            if {$held eq ""} { return [$scheduler suspend_current] }
            set packet ""
            return [$scheduler deliver $held]
        }
        set packet $p
        $scheduler add_checksum [$p a1]
        return [$scheduler hold_current]
    }
}

oo::class create Scheduler {
    variable tasks list current sent holds checksum
    constructor {} {
        set tasks {"" "" "" "" "" "" ""}
        set list ""
        set current ""
        set sent 0
        set holds 0
        set checksum 0
    }
    method sent {} { return $sent }
    method holds {} { return $holds }
    method checksum {} { return $checksum }
    method add_checksum {v} {
        incr checksum $v
        if {$checksum >= 1000000} { incr checksum -1000000 }
    }
    # tasks are kept in a list, the last added first
    method add {task} {
        $task set_link $list
        set list $task
        lset tasks [$task id] $task
    }
    method schedule {} {
        set task $list
        while {$task ne ""} {
            if {[$task held_or_waiting]} {
                set task [$task link]
            } else {
                set current $task
                set task [$task run]
            }
        }
    }
    method release {id} {
        set task [lindex $tasks $id]
        $task set_held 0
        if {[$task priority] > [$current priority]} { return $task }
        return $current
    }
    method hold_current {} {
        incr holds
        $current set_held 1
        return [$current link]
    }
    method suspend_current {} {
        $current set_waiting 1
        return $current
    }
    # sends packet to the task its id names, from the current task
    method deliver {packet} {
        set task [lindex $tasks [$packet id]]
        incr sent
        $packet set_link ""
        $packet set_id [$current id]
        return [$task receive $current $packet]
    }
}

# one run of the simulation, with an idle task that runs count times; the
# objects are commands, so they are destroyed at the end
proc simulate {count} {
    global IDLE WORKER HANDLER_A HANDLER_B DEVICE_A DEVICE_B WORK DEVICE
    set s [Scheduler new]
    set objects [list [IdleTask new $s $IDLE 0 $count]]
    set queue [Packet new "" $WORKER $WORK]
    set queue [Packet new $queue $WORKER $WORK]
    lappend objects [WorkerTask new $s $WORKER 1000 $queue]
    set queue [Packet new "" $DEVICE_A $DEVICE]
    set queue [Packet new $queue $DEVICE_A $DEVICE]
    set queue [Packet new $queue $DEVICE_A $DEVICE]
    lappend objects [HandlerTask new $s $HANDLER_A 2000 $queue]
    set queue [Packet new "" $DEVICE_B $DEVICE]
    set queue [Packet new $queue $DEVICE_B $DEVICE]
    set queue [Packet new $queue $DEVICE_B $DEVICE]
    lappend objects [HandlerTask new $s $HANDLER_B 3000 $queue]
    lappend objects [DeviceTask new $s $DEVICE_A 4000]
    lappend objects [DeviceTask new $s $DEVICE_B 5000]
    $s schedule
    set result [list [$s sent] [$s holds] [$s checksum]]
    foreach o $objects { $o destroy }
    foreach p [info class instances Packet] { $p destroy }
    $s destroy
    return $result
}

proc main {rounds count} {
    set sent 0
    set holds 0
    set checksum 0
    set r 0
    while {$r < $rounds} {
        lassign [simulate $count] s h c
        incr sent $s
        incr holds $h
        incr checksum $c
        if {$checksum >= 1000000} { incr checksum -1000000 }
        incr r
    }
    puts "packets sent = $sent"
    puts "holds = $holds"
    puts "checksum = $checksum"
}

main 40 10000
