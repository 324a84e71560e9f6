# bigtable: a dict of 500000 entries built, read back and dropped, five
# times over. The keys are spread over a million (k = k + 7919 mod 1000003).
# Only one dict is live at a time: peak memory shows whether the dropped ones
# are reclaimed in time.

# n entries from the key start on: the i-th key holds i
proc build {n start} {
    set t [dict create]
    set key $start
    set i 1
    while {$i <= $n} {
        dict set t $key $i
        incr key 7919
        if {$key >= 1000003} { incr key -1000003 }
        incr i
    }
    return $t
}

# reads the entries back in the same order: the number that do not hold what
# was stored, and the sum of them all, kept below 1000000
proc check {t n start} {
    set wrong 0
    set sum 0
    set key $start
    set i 1
    while {$i <= $n} {
        set v [dict get $t $key]
        if {$v != $i} { incr wrong }
        incr sum $v
        if {$sum >= 1000000} { incr sum -1000000 }
        incr key 7919
        if {$key >= 1000003} { incr key -1000003 }
        incr i
    }
    return [list $wrong $sum]
}

proc main {n rounds} {
    set wrong 0
    set total 0
    set r 1
    while {$r <= $rounds} {
        set t [build $n [expr {$r * 1000}]]
        lassign [check $t $n [expr {$r * 1000}]] w sum
        incr wrong $w
        incr total $sum
        unset t
        incr r
    }
    puts "entries = [expr {$n * $rounds}]"
    puts "wrong = $wrong"
    puts "total = $total"
}

main 500000 5
