# pqueue: a binary heap of numbers in a list used as an array (items at 1 to
# n, the size kept by the caller), run as an event queue: the earliest time
# is popped and a later one pushed in its place, then the queue is drained.
# Every pop is checked to come in order. The heap is the caller's variable,
# reached with upvar, so that lset changes it in place.

# x = x * 171 mod 30269
set seed 1

proc draw {n} {
    global seed
    set seed [expr {($seed * 171) % 30269}]
    return [expr {$seed % $n}]
}

# adds v to the heap of n items; returns the new size
proc push {heap n v} {
    upvar 1 $heap h
    incr n
    set i $n
    set parent [expr {$i / 2}]
    while {$i > 1 && [lindex $h $parent] > $v} {
        lset h $i [lindex $h $parent]
        set i $parent
        set parent [expr {$i / 2}]
    }
    lset h $i $v
    return $n
}

# removes the smallest item of the heap of n items and returns it; the
# caller's size goes down by one
proc pop {heap n} {
    upvar 1 $heap h
    set top [lindex $h 1]
    set v [lindex $h $n]
    incr n -1
    set i 1
    set child 2
    while {$child <= $n} {
        if {$child < $n && [lindex $h [expr {$child + 1}]] < [lindex $h $child]} {
            incr child
        }
        if {[lindex $h $child] < $v} {
            lset h $i [lindex $h $child]
            set i $child
            set child [expr {$i + $i}]
        } else {
            set child [expr {$n + 1}]
        }
    }
    lset h $i $v
    return $top
}

proc main {size steps} {
    set h [lrepeat [expr {$size + 1}] 0]
    set n 0
    set i 0
    while {$i < $size} {
        set n [push h $n [draw 30000]]
        incr i
    }
    set last 0
    set late 0
    set total 0
    set pops 0
    set i 0
    while {$i < $steps} {
        set t [pop h $n]
        incr n -1
        if {$t < $last} { incr late }
        set last $t
        set total [expr {$total + $t}]
        if {$total >= 1000000} { set total [expr {$total - 1000000}] }
        incr pops
        set n [push h $n [expr {$t + [draw 1000] + 1}]]
        incr i
    }
    set clock $last
    while {$n > 0} {
        set t [pop h $n]
        incr n -1
        if {$t < $last} { incr late }
        set last $t
        set total [expr {$total + $t}]
        if {$total >= 1000000} { set total [expr {$total - 1000000}] }
        incr pops
    }
    puts "clock = $clock"
    puts "pops = $pops"
    puts "out of order = $late"
    puts "last = $last"
    puts "total = $total"
}

main 20000 500000
